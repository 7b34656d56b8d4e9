/*
 * Computes where a window goes beside the status item. panelEdge decides which screen edge the
 * item sits at, and beside puts the window on the item's inner side, then pushes it into the
 * usable area. Neither keeps state, so all rectangles must share one coordinate system.
 */
#include "Platform/StatusItem/ItemPlacement.h"

#include <algorithm>

namespace vt {

ItemPlacement::Edge ItemPlacement::panelEdge(const QRect& item, const QRect& screen, const QRect& free) {
    if (free.isValid()) {
        if (item.bottom() < free.top()) return Edge::top;
        if (item.top() > free.bottom()) return Edge::bottom;
        if (item.right() < free.left()) return Edge::left;
        if (item.left() > free.right()) return Edge::right;
    }
    const QRect area = screen.isValid() ? screen : free;
    return area.isValid() && item.center().y() > area.center().y() ? Edge::bottom : Edge::top;
}

QPoint ItemPlacement::beside(const QRect& item, const QSize& size, const QRect& screen, const QRect& free, int gap) {
    const QRect room = free.isValid() ? free : screen;
    int x = item.center().x() + 1 - size.width() / 2;
    int y = item.center().y() + 1 - size.height() / 2;
    switch (panelEdge(item, screen, free)) {
    // bottom() is the last row inside a QRect, hence the + 1: an item on rows 0 to 23, free area
    // from 28 and gap 4 give 32.
    case Edge::top: y = std::max(item.bottom() + 1, room.top()) + gap; break;
    case Edge::bottom: y = std::min(item.top(), room.bottom() + 1) - gap - size.height(); break;
    case Edge::left: x = std::max(item.right() + 1, room.left()) + gap; break;
    case Edge::right: x = std::min(item.left(), room.right() + 1) - gap - size.width(); break;
    }
    if (room.isValid()) {
        x = std::max(room.left(), std::min(x, room.right() + 1 - size.width()));
        y = std::max(room.top(), std::min(y, room.bottom() + 1 - size.height()));
    }
    return {x, y};
}

} // namespace vt
