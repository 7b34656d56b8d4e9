#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Prepare/SelectionRail.h"

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;
class QPalette;

namespace vt {

// Shared drawing pieces of the range timeline: fonts sized in pixels (a point of the
// design is a pixel at scale 1), the secondary strength of faint marks, rounded fills,
// the calendar glyph, the rail's check cells and the event colour.
struct SegmentListPaint {
    static constexpr double secondary = 0.62;

    static QFont font(double pixels, bool mono = false, int weight = QFont::Normal);
    static QFont bodyFont() { return font(13); }
    static QFont calloutFont() { return font(12); }
    static QFont monoFont() { return font(12.5, true); }
    static QColor alpha(QColor c, double a);
    static void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c);
    static void calendarIcon(QPainter& p, const QRectF& r, const QColor& c);
    // One check cell of the selection rail, filling `r` less 1 pt above and below.
    static void railCell(QPainter& p, const QRectF& r, SelectionRail::CellState state, bool hovering,
                         const QPalette& palette);
    // The event's own colour, or the accent colour when it has none or an unreadable one.
    static QColor eventColor(const MeetingEvent& event, const QPalette& palette);
};

} // namespace vt
