#include "Vellumtape/StatusItem/PanelContrast.h"

#include "Vellumtape/Widgets/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace vt {

double PanelContrast::luminance(const QColor& color) { return ColorContrast::luminance(color); }

double PanelContrast::ratio(const QColor& a, const QColor& b) { return ColorContrast::ratio(a, b); }

QColor PanelContrast::over(const QColor& top, const QColor& bottom) { return ColorContrast::over(top, bottom); }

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
