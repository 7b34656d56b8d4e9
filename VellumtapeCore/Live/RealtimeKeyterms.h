#pragma once

#include <QStringList>

namespace vt {

// The keyterms a realtime session is opened with: the attendees, their short forms and
// the keywords, trimmed, at most 20 characters each, without repeats, at most 50.
// (The realtime service's own limits, not those of server transcription.)
struct RealtimeKeyterms {
    static constexpr int maxCount = 50;
    static constexpr int maxLength = 20;

    static QStringList clamp(const QStringList& attendees, const QStringList& keywords);
};

} // namespace vt
