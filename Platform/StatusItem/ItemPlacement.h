#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace vt {

// Where what the program shows beside the status item goes: on the side of the item away
// from its panel (below an item at the top, above one at the bottom, beside one on a side
// panel), wholly inside what the desktop leaves to windows.
struct ItemPlacement {
    enum class Edge { top, bottom, left, right };

    // The screen's edge whose panel holds the item: the side of the free area the item lies
    // beyond; where the panel keeps no room from the windows, the half of the screen the item
    // is in (top or bottom); the top on no known screen.
    static Edge panelEdge(const QRect& item, const QRect& screen, const QRect& free);

    // The top left corner of a window of `size` that stands `gap` away from the item, or from
    // the panel's edge where the panel reaches further, on the item's free side, kept within
    // `free` (its left and top edges win where the window is larger; unbounded where `free`
    // and `screen` are both unknown).
    static QPoint beside(const QRect& item, const QSize& size, const QRect& screen, const QRect& free, int gap);
};

} // namespace vt
