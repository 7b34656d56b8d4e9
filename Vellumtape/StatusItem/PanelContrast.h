#pragma once

#include <QColor>

namespace vt {

// How the status item's icon is coloured against the panel it sits on, by the contrast
// measure of the Web Content Accessibility Guidelines (relative luminance of sRGB colours;
// a ratio from 1:1 to 21:1). A part of an icon that must be seen, such as the empty track
// of the level bar, needs at least 3:1 against the panel.
struct PanelContrast {
    static constexpr double minimumRatio = 3.0;
    // The faint track's usual strength: the ink at this opacity, when it is enough.
    static constexpr double faintOpacity = 0.28;

    // The colours of one icon: the ink of its full strokes and the faint one of its track.
    struct Ink {
        QColor full;
        QColor faint;
        bool operator==(const Ink&) const = default;
    };

    // Relative luminance, 0 (black) to 1 (white); the colour's alpha is ignored.
    static double luminance(const QColor& color);
    // Lighter to darker: (L1 + 0.05) / (L2 + 0.05).
    static double ratio(const QColor& a, const QColor& b);
    // `top` at its own alpha laid over the opaque `bottom`.
    static QColor over(const QColor& top, const QColor& bottom);
    // The ink for a panel: white on a dark one, black on a light one; the faint colour is
    // that ink laid over the panel at the smallest opacity (from `faintOpacity` up) that
    // reaches `minimumRatio` against it, opaque. Where no opacity reaches it (a panel of
    // middling shade) the faint colour goes as far from the panel as the ink goes.
    // A host that draws icons at an opacity of its own (`hostOpacity` below 1) fades them
    // towards the panel: the ratio is reached by what it shows.
    static Ink inkFor(const QColor& panel, bool darkPanel, double hostOpacity = 1.0);
};

} // namespace vt
