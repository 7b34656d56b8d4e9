#pragma once

#include <QColor>
#include <QIcon>

namespace vt {

// The small line symbols of the manual-recording window, drawn in one colour.
struct ManualRecordIcons {
    static QIcon copy(const QColor& color);           // two overlapping pages
    static QIcon save(const QColor& color);           // a tray with an arrow into it
    static QIcon sliders(const QColor& color);        // three sliders
    static QIcon send(const QColor& color, int size); // an up arrow in a filled circle
};

} // namespace vt
