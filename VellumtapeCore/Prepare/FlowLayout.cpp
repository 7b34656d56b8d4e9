/*
 * Breaks items into rows and derives both the needed size and the item positions from that one
 * result, so measuring and placing agree for the same sizes and width.
 */
#include "VellumtapeCore/Prepare/FlowLayout.h"

#include <algorithm>

namespace vt {

QList<FlowLayout::Row> FlowLayout::arrange(const QList<QSizeF>& sizes, double width) const {
    QList<Row> rows;
    Row current;
    double x = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const double w = sizes[i].width();
        const double h = sizes[i].height();
        // With spacing 4 and width 100, items of 40, 50 and 30 give 40, then 94, then 128, so the
        // third starts a new row.
        const double candidate = current.indices.isEmpty() ? w : x + spacing + w;
        if (candidate <= width || current.indices.isEmpty()) {
            current.indices.append(i);
            x = candidate;
            current.height = std::max(current.height, h);
        } else {
            current.width = x;
            rows.append(current);
            // The width stays 0 until the row is closed, when x is written into it.
            current = Row{{i}, 0, h};
            x = w;
        }
    }
    if (!current.indices.isEmpty()) {
        current.width = x;
        rows.append(current);
    }
    return rows;
}

QSizeF FlowLayout::sizeThatFits(const QList<QSizeF>& sizes, double width) const {
    const QList<Row> rows = arrange(sizes, width);
    if (rows.isEmpty()) return {0, 0};
    double widest = 0;
    double height = spacing * double(rows.size() - 1);
    for (const Row& r : rows) {
        widest = std::max(widest, r.width);
        height += r.height;
    }
    // A lone item wider than the box would exceed the width, so the result is capped.
    return {std::min(std::max(0.0, widest), width), height};
}

QList<FlowLayout::Placement> FlowLayout::place(const QList<QSizeF>& sizes, double width) const {
    QList<Placement> out;
    double y = 0;
    for (const Row& row : arrange(sizes, width)) {
        double x = 0;
        for (int i : row.indices) {
            // In a row 20 high, an item 12 high starts 4 below the row's top.
            out.append({i, x, y + (row.height - sizes[i].height()) / 2});
            x += sizes[i].width() + spacing;
        }
        y += row.height + spacing;
    }
    return out;
}

} // namespace vt
