/*
 * Undoes the sRGB curve on each channel, weights the results into one luminance and compares two
 * luminances in either argument order.
 */
#include "Vellumtape/Widgets/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
} // namespace

double ColorContrast::luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ColorContrast::ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 also keeps black from dividing by zero: white and black give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ColorContrast::over(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb(), b = bottom.toRgb();
    const double a = t.alphaF();
    // Black at alpha 0.25 over white gives 255 × 0.75, rounded to 191.
    const auto mix = [a](int x, int y) { return int(std::lround(x * a + y * (1 - a))); };
    return QColor(mix(t.red(), b.red()), mix(t.green(), b.green()), mix(t.blue(), b.blue()));
}

} // namespace vt
