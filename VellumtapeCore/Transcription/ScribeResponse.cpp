/*
 * Decodes the speech-to-text reply from parsed JSON into plain structs, throwing
 * ReplyDecodingError at the first value that does not fit. ScribeResponse::fromJson checks the
 * outer object and hands each array item to ScribeWord::fromJson; both read their keys through the
 * helpers in the unnamed namespace. Nothing partial escapes: one bad word loses the whole reply.
 */
#include "VellumtapeCore/Transcription/ScribeResponse.h"

#include "VellumtapeCore/Transcription/TranscriptionError.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vt {
namespace {

// Without this check toObject() would turn a non-object into an empty object, and the error would
// name a missing key instead.
QJsonObject requireObject(const QJsonValue& value, const char* what) {
    if (!value.isObject()) throw ReplyDecodingError(QStringLiteral("%1: 객체가 아닙니다").arg(QLatin1String(what)));
    return value.toObject();
}

QString requireString(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) throw ReplyDecodingError(QStringLiteral("\"%1\": 문자열이 아닙니다").arg(key));
    return v.toString();
}

std::optional<double> optionalNumber(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    // Absent and null must be ruled out before the type test, which would throw for both; a 0 is a
    // real value and is kept.
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isDouble()) throw ReplyDecodingError(QStringLiteral("\"%1\": 숫자가 아닙니다").arg(key));
    return v.toDouble();
}

std::optional<QString> optionalString(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw ReplyDecodingError(QStringLiteral("\"%1\": 문자열이 아닙니다").arg(key));
    return v.toString();
}

} // namespace

ScribeWord ScribeWord::fromJson(const QJsonValue& value) {
    const QJsonObject o = requireObject(value, "word");
    ScribeWord w;
    w.text = requireString(o, QStringLiteral("text"));
    w.start = optionalNumber(o, QStringLiteral("start"));
    w.end = optionalNumber(o, QStringLiteral("end"));
    w.type = requireString(o, QStringLiteral("type"));
    w.speakerId = optionalString(o, QStringLiteral("speaker_id"));
    return w;
}

ScribeResponse ScribeResponse::fromJson(const QJsonValue& value) {
    const QJsonObject o = requireObject(value, "transcript");
    ScribeResponse r;
    r.text = requireString(o, QStringLiteral("text"));
    const QJsonValue words = o.value(QStringLiteral("words"));
    if (!words.isArray()) throw ReplyDecodingError(QStringLiteral("\"words\": 배열이 아닙니다"));
    const QJsonArray array = words.toArray();
    r.words.reserve(array.size());
    for (const QJsonValue& item : array) r.words.append(ScribeWord::fromJson(item));
    return r;
}

} // namespace vt
