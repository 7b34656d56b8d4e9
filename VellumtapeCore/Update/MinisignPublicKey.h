#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vt {

// A minisign public key: the algorithm "Ed", an 8-byte key id and a 32-byte Ed25519 key,
// given as minisign's base64 line (or the text of its ".pub" file).
struct MinisignPublicKey {
    QByteArray keyId; // 8 bytes, as stored
    QByteArray key;   // 32 bytes

    static std::optional<MinisignPublicKey> parse(const QString& text);
    // The key id as minisign prints it: 16 upper-case hex digits.
    QString keyIdText() const;
    static QString keyIdText(const QByteArray& keyId);
};

} // namespace vt
