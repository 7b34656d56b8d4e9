#pragma once

#include <QColor>
#include <QImage>

namespace vt {

// The level icon: a rounded track with a bar rising from the bottom, in 25 steps that
// are drawn once and then reused (the same image object for the same step).
struct LevelBarIcon {
    static QImage image(float level, const QColor& color);
    static QImage draw(int step, const QColor& color);
};

} // namespace vt
