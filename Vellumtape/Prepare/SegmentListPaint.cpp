/*
 * Offers the small drawing steps that the list and its header share, so that both show the same
 * fonts, glyphs and cells. The functions hold no state and work on the painter, rectangle and
 * colours passed in. Those that change pen or brush save and restore the painter around it.
 */
#include "Vellumtape/Prepare/SegmentListPaint.h"

#include "VellumtapeCore/Prepare/EventDetailText.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace vt {

QFont SegmentListPaint::font(double pixels, bool mono, int weight) {
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    // Sizes are rounded to whole pixels, halves upwards: the 12.5 of monoFont() becomes 13.
    f.setPixelSize(int(std::lround(pixels)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QColor SegmentListPaint::alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

void SegmentListPaint::fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

void SegmentListPaint::calendarIcon(QPainter& p, const QRectF& r, const QColor& c) {
    p.save();
    p.setPen(QPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    // An inset of half the 1.2 px pen keeps the stroke inside r.
    p.drawRoundedRect(r.adjusted(0.6, 0.6, -0.6, -0.6), 1.5, 1.5);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.3), c);
    p.restore();
}

void SegmentListPaint::railCell(QPainter& p, const QRectF& r, SelectionRail::CellState state, bool hovering,
                                const QPalette& palette) {
    using S = SelectionRail::CellState;
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor primary = palette.color(QPalette::WindowText);
    const QRectF cell = r.adjusted(0, 1, 0, -1);
    // A rectangle of 2 px or less has nothing left after the inset and is not drawn.
    if (cell.height() <= 0) return;
    const QColor fill = state == S::selected ? alpha(accent, hovering ? 0.22 : 0.14) : alpha(primary, hovering ? 0.10 : 0.04);
    fillRounded(p, cell, 4, fill);
    // The circle shrinks with a low cell, and u below scales the mark with it: a cell 6.5 px high
    // gives d = 6.5 and u = 0.5.
    const double d = std::min(13.0, cell.height());
    const QRectF circle(cell.center().x() - d / 2, cell.center().y() - d / 2, d, d);
    p.save();
    if (state == S::none) {
        p.setPen(QPen(alpha(primary, (hovering ? 0.9 : 0.55) * secondary), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(0.6, 0.6, -0.6, -0.6));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(circle);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = circle.center();
        const double u = d / 13;
        // A selected cell gets a tick; the remaining state, neither none nor selected, gets a
        // dash.
        if (state == S::selected)
            p.drawPolyline(QPolygonF{{c.x() - 3 * u, c.y()}, {c.x() - 0.8 * u, c.y() + 2.4 * u}, {c.x() + 3.2 * u, c.y() - 2.6 * u}});
        else
            p.drawLine(QPointF(c.x() - 3 * u, c.y()), QPointF(c.x() + 3 * u, c.y()));
    }
    p.restore();
}

QColor SegmentListPaint::eventColor(const MeetingEvent& event, const QPalette& palette) {
    if (event.colorHex)
        if (const auto rgb = EventDetailText::hexColor(*event.colorHex)) return QColor::fromRgb(QRgb(*rgb));
    return palette.color(QPalette::Highlight);
}

} // namespace vt
