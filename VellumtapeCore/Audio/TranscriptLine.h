#pragma once

#include <QString>

namespace vt {

// One line of a chunk's preview transcript sidecar: start `s` and end `e` in seconds
// from the chunk's start, and the text `t`.
struct TranscriptLine {
    double s = 0;
    double e = 0;
    QString t;

    friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};

} // namespace vt
