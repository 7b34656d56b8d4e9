/*
 * Paints the window's symbols at run time with QPainter. Each public function passes a drawing
 * lambda to one shared helper, which prepares a transparent canvas, runs the lambda and wraps the
 * pixels as an icon. The colour is fixed in those pixels, so a caller whose palette changes has to
 * ask for a new icon.
 */
#include "Vellumtape/ManualRecording/ManualRecordIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace vt {

namespace {

QIcon drawn(int size, const std::function<void(QPainter&)>& draw) {
    // Twice the pixels with a ratio of 2: a 16-unit symbol gets 32 by 32 pixels while the lambdas
    // go on drawing in 16 units. The ratio has to be set before the painter opens the pixmap.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return QIcon(pixmap);
}

} // namespace

QIcon ManualRecordIcons::copy(const QColor& color) {
    return drawn(16, [&](QPainter& p) {
        p.setPen(QPen(color, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.5, 1.5, 8, 10), 1.5, 1.5);
        // The white fill hides the back page's outline where the front page covers it.
        p.setBrush(QColor(255, 255, 255));
        p.drawRoundedRect(QRectF(5.5, 4.5, 8, 10), 1.5, 1.5);
    });
}

QIcon ManualRecordIcons::save(const QColor& color) {
    return drawn(16, [&](QPainter& p) {
        p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 9.5), QPointF(2.5, 13.5), QPointF(13.5, 13.5), QPointF(13.5, 9.5)}));
        p.drawLine(QPointF(8, 2), QPointF(8, 10));
        p.drawPolyline(QPolygonF({QPointF(5, 7.5), QPointF(8, 10.5), QPointF(11, 7.5)}));
    });
}

QIcon ManualRecordIcons::sliders(const QColor& color) {
    return drawn(16, [&](QPainter& p) {
        p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap));
        const double knobs[3] = {10.5, 5, 8.5};
        for (int i = 0; i < 3; ++i) {
            // Rows at 3.5, 8 and 12.5; each knob is drawn after its line and covers it.
            const double y = 3.5 + i * 4.5;
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(2, y), QPointF(14, y));
            p.setBrush(QColor(255, 255, 255));
            p.drawEllipse(QPointF(knobs[i], y), 1.8, 1.8);
        }
    });
}

QIcon ManualRecordIcons::send(const QColor& color, int size) {
    return drawn(size, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        const double c = size / 2.0;
        // Pen and arrow scale with the size: at 22 the stroke is 2 wide.
        p.setPen(QPen(Qt::white, size / 11.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(c, size * 0.72), QPointF(c, size * 0.28));
        p.drawPolyline(QPolygonF({QPointF(size * 0.3, size * 0.48), QPointF(c, size * 0.28), QPointF(size * 0.7, size * 0.48)}));
    });
}

} // namespace vt
