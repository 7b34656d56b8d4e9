#pragma once

#include "Vellumtape/StatusItem/PanelContrast.h"
#include "VellumtapeCore/StatusItem/StatusItemRules.h"

#include <QImage>

namespace vt {

// The image of each status icon, in the ink that suits the panel (symbols take its full
// colour, the level bar's track its faint one).
struct StatusIcons {
    static QImage image(StatusIcon icon, float level, const PanelContrast::Ink& ink, int pixels = 18);
    static QString symbolName(StatusIcon icon); // empty for the level icon
};

} // namespace vt
