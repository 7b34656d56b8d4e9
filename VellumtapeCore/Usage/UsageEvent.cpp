/*
 * Converts usage events between memory, the spool's JSON and the flat row that is sent. Both
 * outgoing forms take their time text from internetDateTime, and fromJson reads it back through
 * parseInternetDateTime. The rawValue functions supply the fixed names that stand for the enums in
 * that text. An event read from JSON is accepted whole or not at all.
 */
#include "VellumtapeCore/Usage/UsageEvent.h"

#include "VellumtapeCore/Usage/KSTDay.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace vt {

// The name is stored as text in the event, and fromJson does not check it against this list.
// Changing a name here therefore affects new events only, while those already in the spool keep
// the old one.
QString rawValue(UsageEventKind kind) {
    switch (kind) {
    case UsageEventKind::appAlive: return QStringLiteral("app.alive");
    case UsageEventKind::transcriptionRequested: return QStringLiteral("transcription.requested");
    case UsageEventKind::transcriptExported: return QStringLiteral("transcript.exported");
    case UsageEventKind::speakerNamed: return QStringLiteral("speaker.named");
    case UsageEventKind::updateInstalled: return QStringLiteral("update.installed");
    case UsageEventKind::updateFailed: return QStringLiteral("update.failed");
    case UsageEventKind::updateDeferred: return QStringLiteral("update.deferred");
    case UsageEventKind::manualRecorded: return QStringLiteral("manual.recorded");
    case UsageEventKind::liveSession: return QStringLiteral("live.session");
    case UsageEventKind::chatAsked: return QStringLiteral("chat.asked");
    case UsageEventKind::speakerDraftRequested: return QStringLiteral("speaker.draft_requested");
    case UsageEventKind::speakerDraftApplied: return QStringLiteral("speaker.draft_applied");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}

QString rawValue(CaptureOrigin origin) {
    switch (origin) {
    case CaptureOrigin::rewind: return QStringLiteral("rewind");
    case CaptureOrigin::archive: return QStringLiteral("archive");
    case CaptureOrigin::upload: return QStringLiteral("upload");
    case CaptureOrigin::manual: return QStringLiteral("manual");
    case CaptureOrigin::retranscribe: return QStringLiteral("retranscribe");
    case CaptureOrigin::unknown: return QStringLiteral("unknown");
    }
    return {};
}

QString rawValue(ExportKind kind) {
    switch (kind) {
    case ExportKind::txtTimestamped: return QStringLiteral("txt_timestamped");
    case ExportKind::txtPlain: return QStringLiteral("txt_plain");
    case ExportKind::audio: return QStringLiteral("audio");
    case ExportKind::copyAll: return QStringLiteral("copy_all");
    }
    return {};
}

bool UsageEvent::operator==(const UsageEvent& o) const {
    // Times are compared as moments, down to the millisecond. An event recorded at 05:06:07.250
    // comes back from the spool as 05:06:07 and no longer equals the original.
    return eventId == o.eventId && userEmail == o.userEmail && event == o.event && occurredAt == o.occurredAt &&
           appVersion == o.appVersion && jobId == o.jobId && attrs == o.attrs;
}

QString UsageEvent::internetDateTime(const QDateTime& t) {
    // The "Z" is literal text in the format, so the conversion to UTC has to come first: 14:06:07
    // at +09:00 is written as 05:06:07Z.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> UsageEvent::parseInternetDateTime(const QString& text) {
    // Checks the shape only: "2025-02-30T05:06:07Z" matches, and is refused further down because
    // that date does not exist.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    // Read straight into UTC: going through local time would lose the times that the
    // local zone skips when its clocks go forward.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    // The date takes positions 0 to 9, "T" is at 10, the time takes 11 to 18 and "Z" is at 19.
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

// Every column is present in each row. An event without a job sends an empty "job_id", which looks
// the same as a job whose id is empty.
UsageWireRow UsageEvent::wireRow() const {
    QJsonObject attrObject;
    for (auto it = attrs.cbegin(); it != attrs.cend(); ++it) attrObject.insert(it.key(), it.value());
    // QJsonObject keeps its keys sorted, and the compact form has no spaces.
    const QString attrText = attrs.isEmpty()
                                 ? QStringLiteral("{}")
                                 : QString::fromUtf8(QJsonDocument(attrObject).toJson(QJsonDocument::Compact));
    // "occurred_at" is in UTC and "day_kst" in Korea time, both from the same moment, so the two
    // can show different dates.
    return {
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("user_email"), userEmail},
        {QStringLiteral("event"), event},
        {QStringLiteral("occurred_at"), internetDateTime(occurredAt)},
        {QStringLiteral("day_kst"), KSTDay::string(occurredAt)},
        {QStringLiteral("app_version"), appVersion},
        {QStringLiteral("job_id"), jobId.value_or(QString())},
        {QStringLiteral("attrs"), attrText},
    };
}

QJsonObject UsageEvent::toJson() const {
    QJsonObject attrObject;
    for (auto it = attrs.cbegin(); it != attrs.cend(); ++it) attrObject.insert(it.key(), it.value());
    QJsonObject o{
        {QStringLiteral("eventId"), eventId},
        {QStringLiteral("userEmail"), userEmail},
        {QStringLiteral("event"), event},
        {QStringLiteral("occurredAt"), internetDateTime(occurredAt)},
        {QStringLiteral("appVersion"), appVersion},
        {QStringLiteral("attrs"), attrObject},
    };
    // Leaving the key out lets fromJson restore "no job" as nullopt, distinct from a job with an
    // empty id.
    if (jobId) o.insert(QStringLiteral("jobId"), *jobId);
    return o;
}

std::optional<UsageEvent> UsageEvent::fromJson(const QJsonObject& o) {
    auto str = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        // toString would turn a value of another type into a null string, so the type is tested
        // first. An empty string is accepted.
        if (!v.isString()) return std::nullopt;
        return v.toString();
    };
    UsageEvent e;
    const auto id = str("eventId"), email = str("userEmail"), event = str("event"), when = str("occurredAt"),
               version = str("appVersion");
    if (!id || !email || !event || !when || !version) return std::nullopt;
    const auto date = parseInternetDateTime(*when);
    if (!date) return std::nullopt;
    const QJsonValue attrsValue = o.value(QStringLiteral("attrs"));
    if (!attrsValue.isObject()) return std::nullopt;
    const QJsonObject attrObject = attrsValue.toObject();
    for (auto it = attrObject.begin(); it != attrObject.end(); ++it) {
        // One attribute of another type refuses the whole event, rather than letting it through
        // with part of its attributes gone.
        if (!it.value().isString()) return std::nullopt;
        e.attrs.insert(it.key(), it.value().toString());
    }
    if (o.contains(QStringLiteral("jobId"))) {
        const QJsonValue job = o.value(QStringLiteral("jobId"));
        // A JSON null counts as no job, the same as a missing key; a number, object or other type
        // refuses the event.
        if (job.isString()) e.jobId = job.toString();
        else if (!job.isNull()) return std::nullopt;
    }
    e.eventId = *id;
    e.userEmail = *email;
    e.event = *event;
    e.occurredAt = *date;
    e.appVersion = *version;
    return e;
}

} // namespace vt
