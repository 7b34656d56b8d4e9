/*
 * Converts Google Calendar JSON into meeting events and times into the form the API expects. A
 * list is parsed item by item, and items that are not timed meetings are left out along the way.
 * Colours come from separate responses and are joined to an event afterwards by withColor, through
 * the event's colour id. The parsers keep no state and answer malformed JSON with an empty result
 * instead of throwing.
 */
#include "VellumtapeCore/Calendar/MeetingEvent.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace vt {
namespace {

bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }
bool isSpaceOrBreak(QChar c) {
    // Line feed to carriage return (0x0A to 0x0D) and next line (0x85) are control characters in
    // Unicode, so the separator categories miss them and they are named by code.
    return isHorizontalSpace(c) || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph ||
           (c.unicode() >= 0x0A && c.unicode() <= 0x0D) || c.unicode() == 0x85;
}

template <typename Pred>
QString trim(const QString& s, Pred pred) {
    // For "  a b " b stops at 2 and e at 5, giving "a b". In a string of spaces b reaches e and
    // the result is empty.
    qsizetype b = 0, e = s.size();
    while (b < e && pred(s[b])) ++b;
    while (e > b && pred(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QString trimAll(const QString& s) { return trim(s, isSpaceOrBreak); }
QString trimHorizontal(const QString& s) { return trim(s, isHorizontalSpace); }

// A missing value, a value of another type and a blank string all give nothing, so a field set
// through here is never empty.
std::optional<QString> nonEmpty(const QJsonValue& v, QString (*trimmer)(const QString&)) {
    if (!v.isString()) return std::nullopt;
    const QString t = trimmer(v.toString());
    if (t.isEmpty()) return std::nullopt;
    return t;
}

std::optional<double> dateTimeOf(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    // All-day events carry "date" in place of "dateTime"; they give nothing here, and parseItem
    // then drops them.
    const QJsonValue dt = v.toObject().value(QLatin1String("dateTime"));
    if (!dt.isString()) return std::nullopt;
    return MeetingEvent::parseRfc3339(dt.toString());
}

} // namespace

const QString MeetingEvent::untitled = QStringLiteral("(제목 없음)");
const QString MeetingEvent::roomResourceDomain = QStringLiteral("resource.calendar.google.com");

// Accepts only the full form with seconds and a zone, and gives seconds since the epoch. The
// pattern checks digits alone, so ranges are tested afterwards: month 13, hour 24 or second 60 is
// refused.
std::optional<double> MeetingEvent::parseRfc3339(const QString& text) {
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    if (!date.isValid() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    int offset = 0;
    if (m.captured(8).isEmpty()) {
        const int oh = m.captured(10).toInt(), om = m.captured(11).toInt();
        if (oh > 23 || om > 59) return std::nullopt;
        // Local time is ahead of UTC for a plus sign, so the offset is subtracted below:
        // 09:00:00+09:00 has offset (9 * 60 + 0) * 60 = 32400 and becomes 00:00:00 UTC.
        offset = (oh * 60 + om) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc(date, QTime(h, mi, s), QTimeZone::utc());
    double seconds = double(utc.toSecsSinceEpoch() - offset);
    if (!m.captured(7).isEmpty()) seconds += m.captured(7).toDouble(); // ".5" reads as 0.5
    return seconds;
}

QString MeetingEvent::rfc3339(double epochSeconds) {
    // Fractions are cut towards the earlier second, also before the epoch: 10.9 becomes 10 and
    // -0.5 becomes -1, where a plain cast would give 0.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(qint64(std::floor(epochSeconds)), QTimeZone::utc());
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<MeetingEvent> MeetingEvent::parseItem(const QJsonObject& item) {
    const QJsonValue id = item.value(QLatin1String("id"));
    if (!id.isString()) return std::nullopt;
    if (item.value(QLatin1String("status")).toString() == QLatin1String("cancelled")) return std::nullopt;
    const QJsonValue typeValue = item.value(QLatin1String("eventType"));
    // An item without an event type counts as an ordinary meeting, and so does a type that is not
    // in the list below.
    const QString type = typeValue.isString() ? typeValue.toString() : QStringLiteral("default");
    static const QStringList dropped{QStringLiteral("workingLocation"), QStringLiteral("outOfOffice"),
                                     QStringLiteral("focusTime"), QStringLiteral("birthday")};
    if (dropped.contains(type)) return std::nullopt;
    const auto start = dateTimeOf(item.value(QLatin1String("start")));
    if (!start) return std::nullopt;
    const auto end = dateTimeOf(item.value(QLatin1String("end")));
    if (!end) return std::nullopt;
    // Events of zero or negative length are dropped, so a parsed event's end lies after its start.
    if (!(*start < *end)) return std::nullopt;

    MeetingEvent e;
    e.id = id.toString();
    e.start = *start;
    e.end = *end;
    e.title = trimAll(item.value(QLatin1String("summary")).toString());
    for (const QJsonValue& v : item.value(QLatin1String("attendees")).toArray()) {
        const QJsonObject a = v.toObject();
        const QJsonValue email = a.value(QLatin1String("email"));
        if (!email.isString()) continue;
        // Meeting rooms appear among the attendees under this domain and are not people. The
        // lower-case copy serves the comparison only; the stored e-mail keeps its spelling.
        if (email.toString().toLower().endsWith(QLatin1Char('@') + roomResourceDomain)) continue;
        Attendee att;
        att.email = email.toString();
        att.name = nonEmpty(a.value(QLatin1String("displayName")), trimAll);
        att.declined = a.value(QLatin1String("responseStatus")).toString() == QLatin1String("declined");
        att.isSelf = a.value(QLatin1String("self")).isBool() && a.value(QLatin1String("self")).toBool();
        e.attendees.append(att);
    }
    e.colorId = nonEmpty(item.value(QLatin1String("colorId")), trimHorizontal);
    e.hangoutLink = nonEmpty(item.value(QLatin1String("hangoutLink")), trimHorizontal);
    e.htmlLink = nonEmpty(item.value(QLatin1String("htmlLink")), trimHorizontal);
    e.location = nonEmpty(item.value(QLatin1String("location")), trimAll);
    // Covers a missing summary and one made of white space alike, since the title was trimmed
    // before.
    if (e.title.isEmpty()) e.title = untitled;
    return e;
}

QList<MeetingEvent> MeetingEvent::parseCalendarList(const QByteArray& data) {
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject()) return {};
    const QJsonValue items = doc.object().value(QLatin1String("items"));
    if (!items.isArray()) return {};
    const QJsonArray array = items.toArray();
    // One element that is not an object voids the whole list, whereas an object that parseItem
    // refuses is merely skipped.
    for (const QJsonValue& v : array)
        if (!v.isObject()) return {};
    QList<MeetingEvent> out;
    for (const QJsonValue& v : array)
        if (auto e = parseItem(v.toObject())) out.append(*e);
    return out;
}

QMap<QString, QString> MeetingEvent::parseEventColors(const QByteArray& data) {
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject()) return {};
    const QJsonValue event = doc.object().value(QLatin1String("event"));
    if (!event.isObject()) return {};
    const QJsonObject colors = event.toObject();
    // The same strictness as for the event list: one malformed entry discards the whole map, but
    // an entry that merely lacks a background string is left out on its own.
    for (auto it = colors.begin(); it != colors.end(); ++it)
        if (!it.value().isObject()) return {};
    QMap<QString, QString> out;
    for (auto it = colors.begin(); it != colors.end(); ++it) {
        const QJsonValue bg = it.value().toObject().value(QLatin1String("background"));
        if (bg.isString()) out.insert(it.key(), bg.toString());
    }
    return out;
}

std::optional<QString> MeetingEvent::parsePrimaryCalendarColor(const QByteArray& data) {
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue bg = doc.object().value(QLatin1String("backgroundColor"));
    if (!bg.isString()) return std::nullopt;
    return trimHorizontal(bg.toString());
}

// The event's own colour comes first, then the calendar's default, which may be absent too. An id
// unknown to the map, or any id while the map is empty, takes the default.
MeetingEvent MeetingEvent::withColor(const QMap<QString, QString>& eventColors, const std::optional<QString>& defaultColor) const {
    MeetingEvent copy = *this;
    if (colorId && eventColors.contains(*colorId)) copy.colorHex = eventColors.value(*colorId);
    else copy.colorHex = defaultColor;
    return copy;
}

} // namespace vt
