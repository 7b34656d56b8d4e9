#pragma once

#include <QColor>

#include <array>

namespace vt {

// The eight speaker colours of the session window; speaker i takes colour i mod 8.
struct SpeakerPalette {
    static const std::array<QColor, 8>& colors();
    static QColor color(int speakerIndex) { return colors()[size_t(((speakerIndex % 8) + 8) % 8)]; }
};

} // namespace vt
