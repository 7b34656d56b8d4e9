#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>

#include <optional>
#include <utility>

namespace vt {

// Piecewise-linear map between height in a row and time, anchored at the tops of the
// preview lines beside it, so that a row's wave, stripes and playhead line up with its
// text. y runs from 0 (the row's top) to its height; neither y nor t decreases along the
// anchors, and there are always at least two.
class RowTimeMap {
public:
    struct Anchor {
        double y = 0;
        double t = 0;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };

    // `lines` are (y, start) pairs of the preview lines in the row, top to bottom.
    RowTimeMap(TimeRange row, double height, const QList<std::pair<double, double>>& lines);

    const QList<Anchor>& anchors() const { return anchors_; }
    double time(double atY) const;
    // Where down the row (0 … 1) a time lies; nothing outside the row or for a flat row.
    std::optional<double> fraction(double of) const;
    // The times at every `stride` points down the row, at least two.
    QList<double> times(double stride, double height) const;

private:
    QList<Anchor> anchors_;
};

} // namespace vt
