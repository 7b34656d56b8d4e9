#pragma once

#include "Vellumtape/StatusItem/PanelContrast.h"

#include <QImage>

namespace vt {

// The level icon: a rounded track in the faint ink with a bar in the full ink rising from
// the bottom, in 25 steps that are drawn once and then reused (the same image object for
// the same step, ink and size).
struct LevelBarIcon {
    static constexpr int size = 18;
    static QImage image(float level, const PanelContrast::Ink& ink, int pixels = size);
    static QImage draw(int step, const PanelContrast::Ink& ink, int pixels = size);
};

} // namespace vt
