#pragma once

#include <QColor>

namespace vt {

// The contrast measure of the Web Content Accessibility Guidelines: relative luminance of
// sRGB colours and the ratio of two of them, from 1:1 (the same) to 21:1 (black on white).
struct ColorContrast {
    // Relative luminance, 0 (black) to 1 (white); the colour's alpha is ignored.
    static double luminance(const QColor& color);
    // Lighter to darker: (L1 + 0.05) / (L2 + 0.05).
    static double ratio(const QColor& a, const QColor& b);
    // `top` at its own alpha laid over the opaque `bottom`.
    static QColor over(const QColor& top, const QColor& bottom);
};

} // namespace vt
