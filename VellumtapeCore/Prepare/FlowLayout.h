#pragma once

#include <QList>
#include <QSizeF>

#include <limits>

namespace vt {

// Rows of a wrapping flow: items keep their ideal sizes and go left to right, a new row
// starting when the next item would not fit. Chip boxes and suggestion rows use it.
struct FlowLayout {
    struct Row {
        QList<int> indices;
        double width = 0;
        double height = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Placement {
        int index = 0;
        double x = 0;
        double y = 0; // top of the item, centred vertically in its row
        friend bool operator==(const Placement&, const Placement&) = default;
    };

    double spacing = 0;

    // An item exactly as wide as the room left stays in the row; a first item wider than
    // `width` sits alone at its own width.
    QList<Row> arrange(const QList<QSizeF>& sizes, double width) const;
    // The size the flow needs for `width` (infinite: one row); never wider than `width`.
    QSizeF sizeThatFits(const QList<QSizeF>& sizes, double width = std::numeric_limits<double>::infinity()) const;
    // Where each item goes in a box of `width` whose top-left is (0, 0).
    QList<Placement> place(const QList<QSizeF>& sizes, double width) const;
};

} // namespace vt
