#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace vt {

// One meeting of the user's calendar; times in seconds since 1970 (UTC).
struct MeetingEvent {
    struct Attendee {
        std::optional<QString> name; // display name, trimmed; absent when empty
        QString email;               // as the calendar sent it
        bool declined = false;
        bool isSelf = false;
        bool operator==(const Attendee&) const = default;
    };

    static const QString untitled;           // "(제목 없음)"
    static const QString roomResourceDomain; // where the calendar lists rooms as attendees

    QString id;
    QString title;
    double start = 0; // start < end always
    double end = 0;
    QList<Attendee> attendees;
    std::optional<QString> colorId;
    std::optional<QString> colorHex; // set by withColor()
    std::optional<QString> hangoutLink;
    std::optional<QString> htmlLink;
    std::optional<QString> location;

    bool operator==(const MeetingEvent&) const = default;
    double duration() const { return end - start; }

    // Calendar v3 replies. None throws: what does not read gives an empty or absent result.
    static QList<MeetingEvent> parseCalendarList(const QByteArray& data);
    static std::optional<MeetingEvent> parseItem(const QJsonObject& item);
    static QMap<QString, QString> parseEventColors(const QByteArray& data);
    static std::optional<QString> parsePrimaryCalendarColor(const QByteArray& data);

    // RFC 3339 strictly: full date, "T", hh:mm:ss, optional fraction, "Z" or ±hh:mm.
    static std::optional<double> parseRfc3339(const QString& text);
    // UTC, whole seconds, "Z": the form of the query bounds.
    static QString rfc3339(double epochSeconds);

    MeetingEvent withColor(const QMap<QString, QString>& eventColors, const std::optional<QString>& defaultColor) const;
};

// The outcome of one calendar read.
struct MeetingEventLookup {
    enum class Kind { events, needsReauth, apiDisabled, unavailable };
    Kind kind = Kind::unavailable;
    QList<MeetingEvent> events;

    static MeetingEventLookup found(QList<MeetingEvent> events) { return {Kind::events, std::move(events)}; }
    static MeetingEventLookup of(Kind kind) { return {kind, {}}; }
    bool operator==(const MeetingEventLookup&) const = default;
};

} // namespace vt
