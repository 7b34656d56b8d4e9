/*
 * Finds a coach bubble's spot in up to three passes over the sides it is given. The first pass
 * tests each side's fixed frame and keeps the least covering one in reserve. The second slides the
 * bubbles above and below outward step by step, and the last falls back on the reserve. Nothing is
 * stored between calls.
 */
#include "VellumtapeCore/Onboarding/CoachPlacement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace vt {

namespace {

qint64 overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

} // namespace

QRect CoachPlacement::frame(const QRect& target, const QSize& size, const QRect& area, Side side) {
    const int midY = target.top() + target.height() / 2 - size.height() / 2;
    int midX = target.left() + target.width() / 2 - size.width() / 2;
    midX = std::min(midX, area.right() + 1 - margin - size.width());
    // The left limit is applied last, so a bubble too wide for the area starts at its left margin
    // and then fails the contains test in place().
    midX = std::max(midX, area.left() + margin);
    switch (side) {
    // QRect::right() and bottom() name the last pixel inside, hence the + 1: a target with left
    // 100 and width 50 ends at 149, and the bubble starts at 156, after six free pixels.
    case Side::right: return QRect(QPoint(target.right() + 1 + gap, midY), size);
    case Side::left: return QRect(QPoint(target.left() - gap - size.width(), midY), size);
    case Side::above: return QRect(QPoint(midX, target.top() - gap - size.height()), size);
    case Side::below: return QRect(QPoint(midX, target.bottom() + 1 + gap), size);
    }
    return {};
}

CoachPlacement::Spot CoachPlacement::place(const QRect& target, const QSize& size, const QRect& area,
                                           const QList<QRect>& keepClear, const QList<Side>& order) {
    return place(target, [size](Side) { return size; }, area, keepClear, order);
}

CoachPlacement::Spot CoachPlacement::place(const QRect& target, const std::function<QSize(Side)>& sizeOn,
                                           const QRect& area, const QList<QRect>& keepClear, const QList<Side>& order) {
    const QRect inside = area.adjusted(margin, 0, -margin, 0);
    std::optional<Spot> best;
    qint64 bestCover = std::numeric_limits<qint64>::max();
    for (const Side side : order) {
        const QRect f = frame(target, sizeOn(side), area, side);
        if (!inside.contains(f) || f.intersects(target)) continue;
        qint64 cover = 0;
        for (const QRect& clear : keepClear) cover += overlap(f, clear);
        if (cover == 0) return {f.topLeft(), side};
        // Strictly less, so on a tie the side earlier in the order stays.
        if (cover < bestCover) {
            bestCover = cover;
            best = Spot{f.topLeft(), side};
        }
    }
    // Above or below, slid away past what the bubble would cover.
    for (const Side side : order) {
        if (side != Side::above && side != Side::below) continue;
        const QRect start = frame(target, sizeOn(side), area, side);
        QRect f = start;
        while (inside.contains(f) && std::abs(f.top() - start.top()) <= maxSlide) {
            // The nearest thing in the way: past it, the next height is tried.
            const QRect* hit = nullptr;
            // Below, the smallest bottom is the nearest; above, the largest top. Jumping past that
            // one alone keeps the free heights between two obstacles in reach.
            for (const QRect& clear : keepClear)
                if (f.intersects(clear) && (!hit || (side == Side::below ? clear.bottom() < hit->bottom() : clear.top() > hit->top())))
                    hit = &clear;
            if (!hit) return {f.topLeft(), side};
            // Beside what is in the way, at the same height, while still over the target.
            for (const int x : {hit->right() + 1 + gap, hit->left() - gap - f.width()}) {
                const QRect g = f.translated(x - f.left(), 0);
                const int mid = g.center().x();
                if (!inside.contains(g) || g.intersects(target) || mid < target.left() || mid > target.right()) continue;
                if (std::none_of(keepClear.cbegin(), keepClear.cend(), [&g](const QRect& c) { return g.intersects(c); }))
                    return {g.topLeft(), side};
            }
            // The obstacle overlaps f, so each jump moves f further from the target, and the loop
            // ends at the area's edge or past maxSlide.
            f.moveTop(side == Side::below ? hit->bottom() + 1 + gap : hit->top() - gap - f.height());
        }
    }
    if (best) return *best;
    const Side side = order.isEmpty() ? Side::above : order.constLast();
    // No side passed the tests: the last one is taken untested, so this bubble may reach outside
    // the area.
    return {frame(target, sizeOn(side), area, side).topLeft(), side};
}

} // namespace vt
