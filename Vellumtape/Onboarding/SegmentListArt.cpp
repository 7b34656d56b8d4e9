/*
 * Paints a small fixed-size picture of a segment list: a framed card with, for each row, a
 * selection rail, a waveform of capsules and a bar for the text. The rows are given once at
 * construction and painting only reads them, so the widget has no state that changes.
 */
#include "Vellumtape/Onboarding/SegmentListArt.h"

#include "Vellumtape/Onboarding/OnboardingStyle.h"

#include <QPainter>

namespace vt {

// The id also shifts the waveform, so rows with different ids from 0 to 6 look different: row 1
// starts at height 16, row 2 at 14.
QList<SegmentListArt::Row> SegmentListArt::whatsNewRows() {
    return {{0, 150, true}, {1, 190, true}, {2, 120, false}, {3, 170, true}};
}

SegmentListArt::SegmentListArt(QList<Row> rows, QWidget* parent) : QWidget(parent), rows_(std::move(rows)) {
    setFixedSize(300, 108);
}

void SegmentListArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = OnboardingStyle::accent();
    auto accentAt = [&](double opacity) {
        QColor c = accent;
        c.setAlphaF(float(opacity));
        return c;
    };
    p.setPen(QPen(OnboardingStyle::secondary(0.15), 1));
    p.setBrush(OnboardingStyle::secondary(0.06));
    // Drawn half a pixel in, so that the 1-wide outline falls on whole pixels and is not cut off
    // at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(Qt::NoPen);
    // Rows 18 high, 8 apart, in the middle of the height.
    const double rowHeight = 18, spacing = 8;
    // Four rows take 4 × 18 + 3 × 8 = 96, so the first starts at (108 - 96) / 2 = 6. The max keeps
    // an empty list from counting a negative gap.
    const double total = rows_.size() * rowHeight + std::max<qsizetype>(0, rows_.size() - 1) * spacing;
    double y = (height() - total) / 2;
    for (const Row& row : rows_) {
        const double mid = y + rowHeight / 2;
        double x = 16;
        p.setBrush(row.selected ? accent : OnboardingStyle::secondary(0.2));
        p.drawRoundedRect(QRectF(x, y, 3, 18), 1.5, 1.5);
        x += 3 + 10;
        // Seven capsules 3 wide, 2 apart, centred in a 40-wide frame.
        p.setBrush(accentAt(row.selected ? 0.65 : 0.25));
        // The capsules take 33 of the 40, so they start 3.5 in: at 32.5, as x is 29 here.
        double bx = x + (40 - (7 * 3 + 6 * 2)) / 2.0;
        for (int i = 0; i < 7; ++i) {
            const double h = barHeight(row, i);
            p.drawRoundedRect(QRectF(bx, mid - h / 2, 3, h), 1.5, 1.5);
            bx += 5;
        }
        x += 40 + 10;
        p.setBrush(row.selected ? accentAt(0.28) : OnboardingStyle::secondary(0.15));
        // The text bar starts at 79 and is cut to end 16 before the right edge, so at most 205
        // wide.
        p.drawRoundedRect(QRectF(x, mid - 6, std::min(row.textWidth, width() - x - 16), 12), 4, 4);
        y += rowHeight + spacing;
    }
}

} // namespace vt
