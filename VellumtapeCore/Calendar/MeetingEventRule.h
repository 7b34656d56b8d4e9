#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Directory/DirectoryEntry.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <optional>

namespace vt {

// Rules that tie calendar events to a recording and to the forms that describe it.
struct MeetingEventRule {
    // What the last automatic fill wrote into a form (an empty list: that field was left alone).
    struct Autofill {
        QString eventID;
        QStringList attendees;
        QStringList keywords;
        bool operator==(const Autofill&) const = default;
    };
    struct Filled {
        QStringList attendees;
        QStringList keywords;
        std::optional<Autofill> autofill;
        bool operator==(const Filled&) const = default;
    };

    // The event that overlaps the span most; ties go to the earlier start, then the first listed.
    static std::optional<MeetingEvent> primary(const QList<MeetingEvent>& events, double from, double to);
    static double overlap(double aStart, double aEnd, double bStart, double bEnd);
    // Lower-cased e-mail → name; the first name of an address wins.
    static QMap<QString, QString> nameIndex(const QList<DirectoryEntry>& directory);
    // Names of the attendees who did not decline, from the calendar or the directory, once each.
    static QStringList attendeeNames(const MeetingEvent& event, const QList<DirectoryEntry>& directory);
    // Name → lower-cased e-mail, for attendees of the organisation's own domain.
    static QMap<QString, QString> attendeeEmails(const MeetingEvent& event, const QList<DirectoryEntry>& directory);
    static QStringList keywords(const MeetingEvent& event);
    // Fills a form's fields from the event without overwriting what the user changed;
    // nothing when the form should stay as it is.
    static std::optional<Filled> apply(const std::optional<MeetingEvent>& event, const QStringList& attendees,
                                       const QStringList& keywords, const std::optional<Autofill>& previous,
                                       const QList<DirectoryEntry>& directory);
};

} // namespace vt
