/*
 * Turns a transcript into one JSON object and back, and keeps it as a file in the capture's
 * working folder. Writing passes encode's bytes to an atomic file write; reading checks the
 * folder, reads the file under a size limit and hands the bytes to decode. Decoding is strict: the
 * small readers for dates, lines and sends return nothing on a wrong type, and decode then gives
 * up the whole transcript. Two things are tolerated: a malformed deleted id is skipped, and an
 * unfamiliar outcome name reads as unknown.
 */
#include "VellumtapeCore/CaptureFlow/KeptTranscript.h"

#include "VellumtapeCore/Support/JsonFields.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace vt {

const QString KeptTranscript::fileName = QStringLiteral("transcript.json");

namespace {

// A three-hour meeting's transcript is well below this.
constexpr qint64 readLimit = qint64(32) * 1024 * 1024;

// Milliseconds since the epoch within the ±100,000,000 days either side of 1970 that a
// date can stand for; anything beyond (a huge or endless number) is no date.
constexpr double dateLimitMs = 8.64e15;

std::optional<QDateTime> readDate(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double ms = v.toDouble();
    // The range is checked before the cast below, because converting a double that qint64 cannot
    // hold is undefined behaviour.
    if (!std::isfinite(ms) || std::fabs(ms) > dateLimitMs) return std::nullopt;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc());
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<Utterance> readUtterance(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue id = o.value(QStringLiteral("id")), speaker = o.value(QStringLiteral("speakerId")),
                     start = o.value(QStringLiteral("start")), end = o.value(QStringLiteral("end")),
                     text = o.value(QStringLiteral("text"));
    // An absent field reads as undefined and so fails the same test as one of the wrong type.
    if (!id.isString() || !speaker.isString() || !start.isDouble() || !end.isDouble() || !text.isString())
        return std::nullopt;
    Utterance u;
    u.id = QUuid::fromString(id.toString());
    // QUuid::fromString gives a null id for malformed text, so this refuses a line whose id cannot
    // be parsed.
    if (u.id.isNull()) return std::nullopt;
    u.speakerId = speaker.toString();
    u.start = start.toDouble();
    u.end = end.toDouble();
    u.text = text.toString();
    return u;
}

QString outcomeName(KeptSend::Outcome outcome) {
    switch (outcome) {
    case KeptSend::Outcome::inFlight: return QStringLiteral("inFlight");
    case KeptSend::Outcome::sent: return QStringLiteral("sent");
    case KeptSend::Outcome::unknown: return QStringLiteral("unknown");
    case KeptSend::Outcome::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum; it falls to the outcome that never claims the send
    // did not go out.
    return QStringLiteral("unknown");
}

// A name this version does not know (a later one's) reads as unknown: never as not sent.
KeptSend::Outcome outcomeNamed(const QString& name) {
    if (name == QLatin1String("inFlight")) return KeptSend::Outcome::inFlight;
    if (name == QLatin1String("sent")) return KeptSend::Outcome::sent;
    if (name == QLatin1String("failed")) return KeptSend::Outcome::failed;
    return KeptSend::Outcome::unknown;
}

// "target" holds either a workflow's id or the word "deliver"; the word is no valid UUID, so
// decodeSend can tell the two apart.
QJsonObject encodeSend(const KeptSend& send) {
    QJsonObject o{{QStringLiteral("target"),
                   send.workflow ? send.workflow->toString(QUuid::WithoutBraces) : QStringLiteral("deliver")},
                  {QStringLiteral("name"), send.name},
                  {QStringLiteral("deliveryId"), send.deliveryId},
                  {QStringLiteral("outcome"), outcomeName(send.outcome)}};
    if (!send.text.isEmpty()) o.insert(QStringLiteral("text"), send.text);
    return o;
}

std::optional<KeptSend> decodeSend(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue target = o.value(QStringLiteral("target")), name = o.value(QStringLiteral("name")),
                     id = o.value(QStringLiteral("deliveryId")), outcome = o.value(QStringLiteral("outcome"));
    if (!target.isString() || !name.isString() || !id.isString() || !outcome.isString()) return std::nullopt;
    KeptSend send;
    if (target.toString() != QLatin1String("deliver")) {
        const QUuid workflow = QUuid::fromString(target.toString());
        // Without this a damaged id would turn into a record for some other target; the record is
        // refused instead.
        if (workflow.isNull()) return std::nullopt;
        send.workflow = workflow;
    }
    send.name = name.toString();
    send.deliveryId = id.toString();
    // A stored "inFlight" stays inFlight after a restart; KeptSend::mayHaveArrived counts it
    // together with unknown.
    send.outcome = outcomeNamed(outcome.toString());
    std::optional<QString> text;
    if (!JsonFields::optionalString(o.value(QStringLiteral("text")), text)) return std::nullopt;
    // encodeSend leaves an empty text out, so an unset one becomes the empty string again.
    send.text = text.value_or(QString());
    return send;
}

} // namespace

QByteArray KeptTranscript::encode() const {
    QJsonArray lines;
    for (const Utterance& u : utterances)
        lines.append(QJsonObject{{QStringLiteral("id"), u.id.toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("speakerId"), u.speakerId},
                                 {QStringLiteral("start"), u.start},
                                 {QStringLiteral("end"), u.end},
                                 {QStringLiteral("text"), u.text}});
    // QSet yields its ids in no fixed order, hence the detour through a list that can be sorted.
    QStringList deletedIds;
    for (const QUuid& id : excluded) deletedIds.append(id.toString(QUuid::WithoutBraces));
    deletedIds.sort(); // the same transcript always reads the same
    const QJsonArray deleted = QJsonArray::fromStringList(deletedIds);
    // JSON numbers are doubles, which hold whole numbers exactly up to about 9.007e15; that is
    // above dateLimitMs, so a date readDate accepts loses no milliseconds. Midnight UTC on 2
    // January 1970 is written as 86400000.
    QJsonObject o{{QStringLiteral("captureStart"), double(captureStart.toMSecsSinceEpoch())},
                  {QStringLiteral("captureEnd"), double(captureEnd.toMSecsSinceEpoch())},
                  {QStringLiteral("utterances"), lines},
                  {QStringLiteral("speakerNames"), JsonFields::fromStringMap(speakerNames)},
                  {QStringLiteral("excluded"), deleted},
                  {QStringLiteral("attendees"), QJsonArray::fromStringList(notes.attendees)},
                  {QStringLiteral("keywords"), QJsonArray::fromStringList(notes.keywords)},
                  {QStringLiteral("attendeeEmails"), JsonFields::fromStringMap(notes.emails)}};
    // Unset optionals are left out rather than written as empty strings, which keeps "none"
    // distinct from "empty" when read back.
    if (notes.eventTitle) o.insert(QStringLiteral("eventTitle"), *notes.eventTitle);
    if (driveAudioFileId) o.insert(QStringLiteral("driveAudioFileId"), *driveAudioFileId);
    if (jobId) o.insert(QStringLiteral("jobId"), *jobId);
    if (!sends.isEmpty()) {
        QJsonArray records;
        for (const KeptSend& send : sends) records.append(encodeSend(send));
        o.insert(QStringLiteral("sends"), records);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// All or nothing: fields are filled into a local value that is returned only after the last check,
// so a caller never gets a half-read transcript.
std::optional<KeptTranscript> KeptTranscript::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    KeptTranscript kept;
    const auto start = readDate(o.value(QStringLiteral("captureStart")));
    const auto end = readDate(o.value(QStringLiteral("captureEnd")));
    const QJsonValue lines = o.value(QStringLiteral("utterances"));
    if (!start || !end || !lines.isArray()) return std::nullopt;
    kept.captureStart = *start;
    kept.captureEnd = *end;
    for (const QJsonValue line : lines.toArray()) {
        auto u = readUtterance(line);
        // One bad line refuses the whole transcript, so a shortened one is never passed off as
        // complete.
        if (!u) return std::nullopt;
        kept.utterances.append(std::move(*u));
    }
    QStringList deleted;
    if (!JsonFields::strings(o.value(QStringLiteral("excluded")), deleted)) return std::nullopt;
    // Here a malformed id is dropped without failing the decode; at worst a deleted line counts as
    // present again.
    for (const QString& id : deleted)
        if (const QUuid uuid = QUuid::fromString(id); !uuid.isNull()) kept.excluded.insert(uuid);
    // The checks stop at the first failure. The keys must match those in encode, where the
    // attendee addresses go under "attendeeEmails" and not under the member's name.
    if (!JsonFields::stringMap(o.value(QStringLiteral("speakerNames")), kept.speakerNames) ||
        !JsonFields::strings(o.value(QStringLiteral("attendees")), kept.notes.attendees) ||
        !JsonFields::strings(o.value(QStringLiteral("keywords")), kept.notes.keywords) ||
        !JsonFields::stringMap(o.value(QStringLiteral("attendeeEmails")), kept.notes.emails) ||
        !JsonFields::optionalString(o.value(QStringLiteral("eventTitle")), kept.notes.eventTitle) ||
        !JsonFields::optionalString(o.value(QStringLiteral("driveAudioFileId")), kept.driveAudioFileId) ||
        !JsonFields::optionalString(o.value(QStringLiteral("jobId")), kept.jobId))
        return std::nullopt;
    const QJsonValue sends = o.value(QStringLiteral("sends"));
    // encode omits "sends" while the list is empty, so an absent or null value means no sends;
    // another type that is not an array refuses the transcript.
    if (!sends.isUndefined() && !sends.isNull()) {
        if (!sends.isArray()) return std::nullopt;
        for (const QJsonValue record : sends.toArray()) {
            auto send = decodeSend(record);
            if (!send) return std::nullopt;
            kept.sends.append(std::move(*send));
        }
    }
    return kept;
}

QString KeptTranscript::pathIn(const QString& sessionDirectory) { return sessionDirectory + u'/' + fileName; }

// A folder that is not real, a file that yields no bytes and JSON that does not decode all give
// the same empty result, so the caller cannot tell them apart.
std::optional<KeptTranscript> KeptTranscript::read(const QString& sessionDirectory) {
    if (!isRealFolder(sessionDirectory)) return std::nullopt;
    const auto bytes = readRegularFile(pathIn(sessionDirectory), readLimit);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

// The whole transcript is encoded on each call, so a change to one send's outcome means writing
// everything again.
void KeptTranscript::write(const QString& sessionDirectory) const { writeFileAtomically(pathIn(sessionDirectory), encode()); }

// A file that is already gone is no error: QFile::remove returns false, and that result is not
// passed on.
void KeptTranscript::remove(const QString& sessionDirectory) { QFile::remove(pathIn(sessionDirectory)); }

} // namespace vt
