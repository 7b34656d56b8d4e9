/*
 * Stores a chunk's transcript lines as a compact JSON array in a file beside the chunk, and reads
 * them back. Both directions go through url, so the file is found from the chunk's URL alone.
 * write encodes everything in memory and then replaces the file atomically; read loads the bytes
 * and hands them to decode, which accepts the whole array or nothing. The JSON is built by hand on
 * the way out but parsed by Qt on the way in, so the escaping here must stay valid JSON.
 */
#include "VellumtapeCore/Audio/TranscriptSidecar.h"

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace vt {

namespace {

void appendNumber(QByteArray& out, double v) {
    // JSON has no form for NaN or infinity, so such a time aborts the whole encoding.
    if (!std::isfinite(v))
        throw Error(QStringLiteral("미리보기 자막의 시간 값이 올바르지 않습니다 (%1)").arg(v));
    // The shortest digits that parse back to the same double: 0.1 is written as 0.1 and loses
    // nothing on the round trip.
    out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

void appendString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Bytes of multi-byte UTF-8 characters are 0x80 or more. Where char is signed they would
        // be negative and fall into the control-character branch, so the comparison needs the
        // unsigned value.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace

QUrl TranscriptSidecar::url(const QUrl& chunkURL) {
    return ChunkFile::replacingExtension(chunkURL, QString::fromLatin1(fileExtension));
}

// Tests only for presence; read can still return nothing for a file that exists but does not
// decode.
bool TranscriptSidecar::exists(const QUrl& chunkURL) {
    return QFileInfo::exists(url(chunkURL).toLocalFile());
}

QByteArray TranscriptSidecar::encode(const QList<TranscriptLine>& lines) {
    QByteArray out;
    out.reserve(lines.size() * 48 + 2);
    out += '[';
    bool first = true;
    for (const TranscriptLine& line : lines) {
        if (!first) out += ',';
        first = false;
        out += "{\"s\":";
        appendNumber(out, line.s);
        out += ",\"e\":";
        appendNumber(out, line.e);
        out += ",\"t\":";
        appendString(out, line.t);
        out += '}';
    }
    out += ']';
    return out;
}

// An empty array decodes to an empty list, which callers can tell apart from the absent result for
// damaged data.
std::optional<QList<TranscriptLine>> TranscriptSidecar::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    const QJsonArray array = doc.array();
    QList<TranscriptLine> lines;
    lines.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject()) return std::nullopt;
        const QJsonObject o = element.toObject();
        const QJsonValue s = o.value(QLatin1String("s"));
        const QJsonValue e = o.value(QLatin1String("e"));
        const QJsonValue t = o.value(QLatin1String("t"));
        // A missing key yields an undefined value, which fails these type checks too. Extra keys
        // are ignored.
        if (!s.isDouble() || !e.isDouble() || !t.isString()) return std::nullopt;
        // Times run forward from the chunk's start: a negative time or an end before its
        // start is a damaged file, discarded whole like any other bad element.
        const double start = s.toDouble(), end = e.toDouble();
        if (!(std::isfinite(start) && std::isfinite(end) && start >= 0 && end >= start)) return std::nullopt;
        lines.append({start, end, t.toString()});
    }
    return lines;
}

std::optional<QList<TranscriptLine>> TranscriptSidecar::read(const QUrl& chunkURL) {
    const auto bytes = readRegularFile(url(chunkURL).toLocalFile()); // no FIFO, no link
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

void TranscriptSidecar::write(const QList<TranscriptLine>& lines, const QUrl& chunkURL) {
    const QByteArray bytes = encode(lines); // throws before anything touches the disk
    writeFileAtomically(url(chunkURL).toLocalFile(), bytes);
}

void TranscriptSidecar::remove(const QUrl& chunkURL) {
    // The result is dropped, so a missing file or a failed deletion goes unreported.
    QFile::remove(url(chunkURL).toLocalFile());
}

} // namespace vt
