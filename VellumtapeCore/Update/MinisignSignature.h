#pragma once

#include "VellumtapeCore/Update/MinisignPublicKey.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vt {

// A detached minisign signature (".minisig"): the signature of the file (of its BLAKE2b-512
// hash for the prehashed "ED" form, of the file itself for the legacy "Ed" form), the id of
// the key that made it, and the trusted comment with its own signature.
struct MinisignSignature {
    bool prehashed = true;
    QByteArray keyId;           // 8 bytes
    QByteArray signature;       // 64 bytes
    QByteArray trustedComment;  // without "trusted comment: "
    QByteArray globalSignature; // 64 bytes, over signature + trusted comment

    static constexpr qint64 legacyMaxBytes = qint64(512) * 1024 * 1024;

    static std::optional<MinisignSignature> parse(const QByteArray& fileText);
    QString keyIdText() const { return MinisignPublicKey::keyIdText(keyId); }

    // Whether the file at `path` and the trusted comment both verify under `key` (whose id
    // must be the signature's). Reads the file in pieces; never throws.
    bool verifies(const QString& path, const MinisignPublicKey& key) const;
};

} // namespace vt
