/*
 * Formats calendar event data for display and checks the colour and link texts before they are
 * used. Each function works on its argument alone; unusable colours and links come back as
 * nullopt.
 */
#include "VellumtapeCore/Prepare/EventDetailText.h"

#include <QDateTime>
#include <QLocale>

namespace vt {

std::optional<std::uint32_t> EventDetailText::hexColor(const QString& text) {
    QString digits = text;
    if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
    if (digits.size() != 6) return std::nullopt;
    // Tested before parsing because toUInt ignores surrounding spaces, which would let a shorter
    // number pass as six digits.
    for (QChar c : digits)
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return std::uint32_t(value);
}

QString EventDetailText::timeLine(const MeetingEvent& event) {
    static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    const QString full = QStringLiteral("M월 d일 (ddd) HH:mm");
    // Event times are in seconds and Qt wants milliseconds; the result is in local time, which
    // also decides whether both ends share a day.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(qint64(event.start * 1000));
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(qint64(event.end * 1000));
    // 14:00 to 15:30 shows the date once; 23:30 to 00:30 shows it at both ends.
    const QString endFormat = start.date() == end.date() ? QStringLiteral("HH:mm") : full;
    return korean.toString(start, full) + QStringLiteral(" \u2013 ") + korean.toString(end, endFormat);
}

QStringList EventDetailText::attendeeLines(const MeetingEvent& event) {
    QStringList lines;
    QStringList shown;
    for (const MeetingEvent::Attendee& a : event.attendees) {
        const QString name = a.name.value_or(a.email);
        // Attendees are compared by the text shown, so of two with the same name the first one's
        // tags are kept.
        if (shown.contains(name)) continue;
        shown.append(name);
        QStringList tags;
        if (a.isSelf) tags << QStringLiteral("나");
        if (a.declined) tags << QStringLiteral("불참");
        lines << (tags.isEmpty() ? name : name + QStringLiteral(" · ") + tags.join(QStringLiteral(" · ")));
    }
    return lines;
}

std::optional<QUrl> EventDetailText::openableLink(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    // Text without a host, such as "/room/3", parses as a relative URL and is dropped here.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

} // namespace vt
