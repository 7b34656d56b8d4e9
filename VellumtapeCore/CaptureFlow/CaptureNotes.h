#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// The notes that travel with a capture: attendees and keywords in chip order, the title
// of the calendar event it belongs to, and the e-mail address of each attendee known.
struct CaptureNotes {
    QStringList attendees;
    QStringList keywords;
    std::optional<QString> eventTitle;
    QMap<QString, QString> emails; // attendee name → e-mail

    friend bool operator==(const CaptureNotes&, const CaptureNotes&) = default;
};

} // namespace vt
