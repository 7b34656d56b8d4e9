#pragma once

#include "MenuBar/StatusItemRules.h"

#include <QColor>
#include <QImage>

namespace vt {

// The image of each status icon, in the colour that suits the panel.
struct StatusIcons {
    static QImage image(StatusIcon icon, float level, const QColor& color);
    static QString symbolName(StatusIcon icon); // empty for the level icon
};

} // namespace vt
