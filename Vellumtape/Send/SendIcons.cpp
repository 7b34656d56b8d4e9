/*
 * Paints a named symbol with QPainter on a transparent pixmap and returns it as a QIcon. Pixmap,
 * painter and pen are set up first, then a chain of name comparisons picks the one shape to draw.
 * Coordinates are fractions of the requested size, so a shape scales with it. Nothing is kept
 * between calls: each call paints anew.
 */
#include "Vellumtape/Send/SendIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace vt {

QIcon SendIcons::icon(const QString& symbol, const QColor& color, int size) {
    const qreal dpr = 2;
    // Twice the pixels for the same logical size: size 11 gives a 22 by 22 pixmap that is still
    // drawn in units of 0 to 11. The ratio must be set before the painter opens, or the shapes
    // would fill only the top left quarter.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A tenth of the size, but at least 1: size 12 gives 1.2, size 8 gives 1.
    QPen pen(color, std::max<qreal>(1.0, s / 10));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    if (symbol == QLatin1String("doc.text")) {
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.06, s * 0.64, s * 0.88), s * 0.08, s * 0.08);
        for (int i = 0; i < 3; ++i) p.drawLine(QPointF(s * 0.32, s * (0.32 + i * 0.2)), QPointF(s * 0.68, s * (0.32 + i * 0.2)));
    } else if (symbol == QLatin1String("waveform")) {
        const qreal heights[] = {0.3, 0.7, 0.95, 0.55, 0.8, 0.35};
        for (int i = 0; i < 6; ++i) {
            // Six bars from 0.1 to 0.9 of the width, each centred on the middle line: height 0.3
            // runs from 0.35 to 0.65.
            const qreal x = s * (0.1 + i * 0.16);
            p.drawLine(QPointF(x, s * (0.5 - heights[i] / 2)), QPointF(x, s * (0.5 + heights[i] / 2)));
        }
    } else if (symbol == QLatin1String("sparkle")) {
        QPainterPath star;
        const QPointF c(s / 2, s / 2);
        for (int i = 0; i < 8; ++i) {
            const qreal r = (i % 2 == 0) ? s * 0.48 : s * 0.14;
            // One corner every 45 degrees, the first straight up. Long and short radii alternate,
            // which makes four points.
            const qreal a = i * std::numbers::pi / 4 - std::numbers::pi / 2;
            const QPointF pt = c + QPointF(r * std::cos(a), r * std::sin(a));
            if (i == 0) star.moveTo(pt);
            else star.lineTo(pt);
        }
        star.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(star);
    } else if (symbol == QLatin1String("gearshape")) {
        const QPointF c(s / 2, s / 2);
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * std::numbers::pi / 4;
            p.drawLine(c + QPointF(s * 0.3 * std::cos(a), s * 0.3 * std::sin(a)),
                       c + QPointF(s * 0.47 * std::cos(a), s * 0.47 * std::sin(a)));
        }
        p.drawEllipse(c, s * 0.3, s * 0.3);
        p.drawEllipse(c, s * 0.1, s * 0.1);
    } else if (symbol == QLatin1String("checkmark.circle")) {
        p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s * 0.45, s * 0.67), QPointF(s * 0.72, s * 0.36)}));
    } else if (symbol == QLatin1String("questionmark.circle")) {
        p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        QPainterPath hook;
        hook.moveTo(s * 0.36, s * 0.38);
        hook.cubicTo(s * 0.36, s * 0.2, s * 0.64, s * 0.2, s * 0.64, s * 0.38);
        hook.cubicTo(s * 0.64, s * 0.5, s * 0.5, s * 0.5, s * 0.5, s * 0.62);
        p.drawPath(hook);
        // The round cap turns a single point into a dot as wide as the pen.
        p.drawPoint(QPointF(s * 0.5, s * 0.76));
    } else if (symbol == QLatin1String("exclamationmark.triangle")) {
        p.drawPolygon(QPolygonF({QPointF(s * 0.5, s * 0.08), QPointF(s * 0.94, s * 0.9), QPointF(s * 0.06, s * 0.9)}));
        p.drawLine(QPointF(s * 0.5, s * 0.36), QPointF(s * 0.5, s * 0.62));
        p.drawPoint(QPointF(s * 0.5, s * 0.76));
    }
    // An unknown symbol matches no branch and gives a blank icon, not a null one.
    return QIcon(pixmap);
}

} // namespace vt
