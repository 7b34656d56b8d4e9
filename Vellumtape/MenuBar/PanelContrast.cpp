#include "MenuBar/PanelContrast.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {
double linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
} // namespace

double PanelContrast::luminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double PanelContrast::ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor PanelContrast::over(const QColor& top, const QColor& bottom) {
    const QColor t = top.toRgb(), b = bottom.toRgb();
    const double a = t.alphaF();
    const auto mix = [a](int x, int y) { return int(std::lround(x * a + y * (1 - a))); };
    return QColor(mix(t.red(), b.red()), mix(t.green(), b.green()), mix(t.blue(), b.blue()));
}

PanelContrast::Ink PanelContrast::inkFor(const QColor& panel, bool darkPanel, double hostOpacity) {
    const QColor full = darkPanel ? QColor(Qt::white) : QColor(Qt::black);
    const QColor ground = panel.isValid() ? QColor(panel.rgb()) : (darkPanel ? QColor(Qt::black) : QColor(Qt::white));
    // The panel blends the icon with 8-bit rounding of its own (and a host's own fading
    // with more): a little to spare, so that the screen shows the ratio, not its edge.
    const double wanted = minimumRatio + 0.05;
    // Opacities in steps of one part in 255, the steps an 8-bit image can hold.
    for (int alpha = int(std::ceil(faintOpacity * 255)); alpha <= 255; ++alpha) {
        QColor ink = full;
        ink.setAlpha(alpha);
        const QColor faint = over(ink, ground);
        QColor shown = faint;
        shown.setAlphaF(float(std::clamp(hostOpacity, 0.0, 1.0)));
        if (ratio(over(shown, ground), ground) >= wanted) return {full, faint};
    }
    return {full, full};
}

} // namespace vt
