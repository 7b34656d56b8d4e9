#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

namespace vt {

// Where a coach bubble goes: beside what it points at, never over it, and off the things
// near it that must stay readable (the next lines, a header, the other buttons). The sides
// are tried in order (right, left, above, below by default); the first whose bubble lies
// inside the area and clear of the target and of `keepClear` wins. When none is clear, the
// bubble above or below slides further away, past what it would cover, by at most
// `maxSlide`, to the first clear place (at each height also beside what is in its way,
// while its middle stays over the target); failing that, the side that covers the least of
// `keepClear` while inside the area (the target is never covered where any side avoids it).
struct CoachPlacement {
    enum class Side { right, left, above, below };
    struct Spot {
        QPoint topLeft;
        Side side = Side::above;
        bool operator==(const Spot&) const = default;
    };
    static constexpr int gap = 6;    // between the bubble's tail and the target
    static constexpr int margin = 8; // kept free inside the area
    static constexpr int maxSlide = 160;

    // The bubble's rectangle on one side of the target: beside it vertically centred, or
    // above or below it horizontally centred and pulled inside the area.
    static QRect frame(const QRect& target, const QSize& size, const QRect& area, Side side);
    static Spot place(const QRect& target, const QSize& size, const QRect& area, const QList<QRect>& keepClear,
                      const QList<Side>& order = defaultOrder());
    // The same for a bubble whose size depends on its side (where its tail goes).
    static Spot place(const QRect& target, const std::function<QSize(Side)>& sizeOn, const QRect& area,
                      const QList<QRect>& keepClear, const QList<Side>& order = defaultOrder());
    static QList<Side> defaultOrder() { return {Side::right, Side::left, Side::above, Side::below}; }
};

} // namespace vt
