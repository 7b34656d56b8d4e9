#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"

#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vt {

// What a calendar event pill and its detail show, as plain values.
struct EventDetailText {
    // "#rrggbb" or "rrggbb" (either case) as 0xRRGGBB; nothing for anything else.
    static std::optional<std::uint32_t> hexColor(const QString& text);
    // "M월 d일 (E) HH:mm – HH:mm", the end with its date when it falls on another day.
    static QString timeLine(const MeetingEvent& event);
    // One line per shown name (name, else e-mail), each once, tagged "나" and "불참".
    static QStringList attendeeLines(const MeetingEvent& event);
    // A link the detail may open: only http and https URLs with a host.
    static std::optional<QUrl> openableLink(const std::optional<QString>& text);
};

} // namespace vt
