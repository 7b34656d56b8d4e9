#include "VellumtapeCore/Update/MinisignPublicKey.h"

#include <QStringList>

#include <algorithm>

namespace vt {

std::optional<MinisignPublicKey> MinisignPublicKey::parse(const QString& text) {
    // The key is the last line that is not a comment.
    QString line;
    for (const QString& l : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1String("untrusted comment:"))) line = t;
    }
    const auto decoded = QByteArray::fromBase64Encoding(line.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 42 || !decoded.decoded.startsWith("Ed")) return std::nullopt;
    return MinisignPublicKey{decoded.decoded.mid(2, 8), decoded.decoded.mid(10, 32)};
}

QString MinisignPublicKey::keyIdText(const QByteArray& keyId) {
    // minisign reads the id as a little-endian number.
    QByteArray reversed = keyId;
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

QString MinisignPublicKey::keyIdText() const { return keyIdText(keyId); }

} // namespace vt
