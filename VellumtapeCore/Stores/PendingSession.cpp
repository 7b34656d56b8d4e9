#include "VellumtapeCore/Stores/PendingSession.h"

#include "VellumtapeCore/Support/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace vt {

QString PendingSession::stageName(Stage stage) {
    return stage == Stage::transcribing ? QStringLiteral("transcribing") : QStringLiteral("uploading");
}

std::optional<PendingSession::Stage> PendingSession::stageFromName(const QString& name) {
    if (name == QLatin1String("uploading")) return Stage::uploading;
    if (name == QLatin1String("transcribing")) return Stage::transcribing;
    return std::nullopt;
}

QString PendingSession::formatDate(const QDateTime& date) {
    const qint64 seconds = qint64(std::floor(double(date.toMSecsSinceEpoch()) / 1000.0));
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<QDateTime> PendingSession::parseDate(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (m.captured(7).isEmpty()) {
        const int hours = m.captured(9).toInt(), minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime local(date, time, QTimeZone::utc());
    return local.addSecs(-offset);
}

QByteArray PendingSession::encode() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("sessionDirectory"), sessionDirectory.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("audioURL"), audioURL.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("captureStart"), formatDate(captureStart));
    o.insert(QStringLiteral("captureEnd"), formatDate(captureEnd));
    o.insert(QStringLiteral("stage"), stageName(stage));
    if (driveFileId) o.insert(QStringLiteral("driveFileId"), *driveFileId);
    if (jobId) o.insert(QStringLiteral("jobId"), *jobId);
    if (!attendees.isEmpty()) o.insert(QStringLiteral("attendees"), QJsonArray::fromStringList(attendees));
    if (!keywords.isEmpty()) o.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(keywords));
    if (eventTitle) o.insert(QStringLiteral("eventTitle"), *eventTitle);
    if (!attendeeEmails.isEmpty()) o.insert(QStringLiteral("attendeeEmails"), JsonFields::fromStringMap(attendeeEmails));
    if (!channels.isEmpty()) o.insert(QStringLiteral("channels"), QJsonArray::fromStringList(channels));
    if (parameters) {
        QJsonObject p;
        if (parameters->keyterms) p.insert(QStringLiteral("keyterms"), QJsonArray::fromStringList(*parameters->keyterms));
        if (parameters->diarizationThreshold) p.insert(QStringLiteral("diarizationThreshold"), *parameters->diarizationThreshold);
        if (parameters->languageCode) p.insert(QStringLiteral("languageCode"), *parameters->languageCode);
        o.insert(QStringLiteral("parameters"), p);
    }
    if (origin) o.insert(QStringLiteral("origin"), *origin);
    if (!selections.isEmpty()) {
        QJsonArray ranges;
        for (const TimeRange& r : selections) ranges.append(QJsonArray{r.lower, r.upper});
        o.insert(QStringLiteral("selections"), ranges);
    }
    if (selectionsClock) {
        QJsonObject clock{{QStringLiteral("wall"), selectionsClock->wall}};
        if (selectionsClock->boot) {
            clock.insert(QStringLiteral("boot"), selectionsClock->boot->boot);
            clock.insert(QStringLiteral("bootSeconds"), selectionsClock->boot->seconds);
        }
        o.insert(QStringLiteral("selectionsClock"), clock);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

namespace {

std::optional<QString> requiredString(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QUrl> parseURL(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

// The request's settings: an object whose keys are each optional; a value of another type
// makes the record unreadable.
bool readParameters(const QJsonValue& v, std::optional<TranscriptionParameters>& out) {
    out.reset();
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    TranscriptionParameters p;
    const QJsonValue terms = o.value(QStringLiteral("keyterms"));
    if (!terms.isUndefined() && !terms.isNull()) {
        QStringList list;
        if (!JsonFields::strings(terms, list)) return false;
        p.keyterms = list;
    }
    const QJsonValue threshold = o.value(QStringLiteral("diarizationThreshold"));
    if (!threshold.isUndefined() && !threshold.isNull()) {
        if (!threshold.isDouble() || !std::isfinite(threshold.toDouble())) return false;
        p.diarizationThreshold = threshold.toDouble();
    }
    if (!JsonFields::optionalString(o.value(QStringLiteral("languageCode")), p.languageCode)) return false;
    out = p;
    return true;
}

// A number that a clock of this program can say: finite, 0 … latestTime.
bool isTime(const QJsonValue& v) {
    if (!v.isDouble()) return false;
    const double t = v.toDouble();
    return std::isfinite(t) && t >= 0 && t <= PendingSession::latestTime;
}

// The stretches: an array of [lower, upper] pairs of times, lower before upper; anything
// else makes the record unreadable. None is no key at all: a record is never written with
// an empty list or null there, and reading one as none would take a capture whose audio is
// still to be made from the buffer for one with nothing to make. No key is what picked
// files, manual recordings and the rewinds of earlier builds write, each once its audio
// is made; a rewind whose audio is still to be made is written with its stretches, and the
// start's recovery sets one that has none aside (it is not this record's to judge where
// its audio stands).
bool readSelections(const QJsonValue& v, QList<TimeRange>& out) {
    out.clear();
    if (v.isUndefined()) return true;
    if (!v.isArray() || v.toArray().isEmpty()) return false;
    for (const QJsonValue& item : v.toArray()) {
        const QJsonArray pair = item.toArray();
        if (!item.isArray() || pair.size() != 2 || !isTime(pair[0]) || !isTime(pair[1])) return false;
        const TimeRange r{pair[0].toDouble(), pair[1].toDouble()};
        if (!(r.lower < r.upper)) return false;
        out.append(r);
    }
    return true;
}

// The clocks the stretches were chosen against: the wall clock, and the boot clock with
// its boot's id where it could be read; anything else makes the record unreadable.
bool readClock(const QJsonValue& v, std::optional<ChunkTimeline::Reading>& out) {
    out.reset();
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    const QJsonValue wall = o.value(QStringLiteral("wall"));
    const QJsonValue boot = o.value(QStringLiteral("boot"));
    const QJsonValue seconds = o.value(QStringLiteral("bootSeconds"));
    if (!isTime(wall)) return false;
    ChunkTimeline::Reading reading;
    reading.wall = wall.toDouble();
    const bool noBoot = (boot.isUndefined() || boot.isNull()) && (seconds.isUndefined() || seconds.isNull());
    if (!noBoot) {
        if (!boot.isString() || boot.toString().isEmpty() || !isTime(seconds)) return false;
        reading.boot = BootTime{boot.toString(), seconds.toDouble()};
    }
    out = reading;
    return true;
}

} // namespace

std::optional<PendingSession> PendingSession::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();

    const auto id = requiredString(o, "id");
    const auto directory = requiredString(o, "sessionDirectory");
    const auto audio = requiredString(o, "audioURL");
    const auto start = requiredString(o, "captureStart");
    const auto end = requiredString(o, "captureEnd");
    const auto stage = requiredString(o, "stage");
    if (!id || !directory || !audio || !start || !end || !stage) return std::nullopt;

    PendingSession s;
    s.id = *id;
    const auto directoryURL = parseURL(*directory), audioURL = parseURL(*audio);
    const auto startDate = parseDate(*start), endDate = parseDate(*end);
    const auto stageValue = stageFromName(*stage);
    if (!directoryURL || !audioURL || !startDate || !endDate || !stageValue) return std::nullopt;
    s.sessionDirectory = *directoryURL;
    s.audioURL = *audioURL;
    s.captureStart = *startDate;
    s.captureEnd = *endDate;
    s.stage = *stageValue;
    const auto field = [&o](const char* key) { return o.value(QLatin1String(key)); };
    if (!JsonFields::optionalString(field("driveFileId"), s.driveFileId) ||
        !JsonFields::optionalString(field("jobId"), s.jobId) || !JsonFields::strings(field("attendees"), s.attendees) ||
        !JsonFields::strings(field("keywords"), s.keywords) ||
        !JsonFields::optionalString(field("eventTitle"), s.eventTitle) ||
        !JsonFields::stringMap(field("attendeeEmails"), s.attendeeEmails) ||
        !JsonFields::strings(field("channels"), s.channels) || !readParameters(field("parameters"), s.parameters) ||
        !JsonFields::optionalString(field("origin"), s.origin) || !readSelections(field("selections"), s.selections) ||
        !readClock(field("selectionsClock"), s.selectionsClock))
        return std::nullopt;
    return s;
}

} // namespace vt
