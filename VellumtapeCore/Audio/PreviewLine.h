#pragma once

#include <QString>

namespace vt {

// One preview line on a timeline: decoded speech, or a stretch of detected speech that
// produced no text (shown as a marker, never as text).
struct PreviewLine {
    enum class Kind { speech, undeciphered };

    QString id;      // unique within its list; its form is the builder's choice
    double start = 0;
    double end = 0;
    QString text;    // empty for an undeciphered line
    QString stream;  // "mic" or "sys", empty for composed audio
    Kind kind = Kind::speech;

    friend bool operator==(const PreviewLine&, const PreviewLine&) = default;
};

} // namespace vt
