#include "Platform/StatusItem/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace vt {
namespace {

void ring(QPainter& p, qreal s) { p.drawEllipse(QRectF(1.5, 1.5, s - 3, s - 3)); }

void exclamation(QPainter& p, QPointF centre, qreal height, const QColor& color) {
    p.save();
    p.setPen(QPen(color, height * 0.16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(centre.x(), centre.y() - height / 2), QPointF(centre.x(), centre.y() + height * 0.12));
    p.drawPoint(QPointF(centre.x(), centre.y() + height / 2));
    p.restore();
}

} // namespace

QImage SymbolIcon::image(const QString& name, const QColor& color, int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPointF c(s / 2, s / 2);
    QPen pen(color, s / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("record.circle")) {
        ring(p, s);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(c, s * 0.22, s * 0.22);
    } else if (name == QLatin1String("pause.circle")) {
        ring(p, s);
        p.drawLine(QPointF(s * 0.41, s * 0.32), QPointF(s * 0.41, s * 0.68));
        p.drawLine(QPointF(s * 0.59, s * 0.32), QPointF(s * 0.59, s * 0.68));
    } else if (name == QLatin1String("exclamationmark.circle")) {
        ring(p, s);
        exclamation(p, c, s * 0.5, color);
    } else if (name == QLatin1String("waveform.circle")) {
        ring(p, s);
        const qreal heights[] = {0.16, 0.34, 0.5, 0.28, 0.18};
        for (int i = 0; i < 5; ++i) {
            const qreal x = s * (0.3 + 0.1 * i), h = s * heights[i] / 2;
            p.drawLine(QPointF(x, c.y() - h), QPointF(x, c.y() + h));
        }
    } else if (name == QLatin1String("mic.slash")) {
        p.drawRoundedRect(QRectF(s * 0.38, s * 0.1, s * 0.24, s * 0.46), s * 0.12, s * 0.12);
        QPainterPath cup;
        cup.moveTo(s * 0.25, s * 0.42);
        cup.cubicTo(s * 0.25, s * 0.78, s * 0.75, s * 0.78, s * 0.75, s * 0.42);
        p.drawPath(cup);
        p.drawLine(QPointF(c.x(), s * 0.7), QPointF(c.x(), s * 0.88));
        p.drawLine(QPointF(s * 0.12, s * 0.12), QPointF(s * 0.88, s * 0.88));
    } else if (name == QLatin1String("person.crop.circle.badge.exclamationmark")) {
        p.drawEllipse(QRectF(1.5, 1.5, s * 0.78, s * 0.78));
        p.drawEllipse(QPointF(s * 0.405, s * 0.33), s * 0.12, s * 0.12);
        QPainterPath body;
        body.moveTo(s * 0.17, s * 0.7);
        body.cubicTo(s * 0.25, s * 0.5, s * 0.56, s * 0.5, s * 0.64, s * 0.7);
        p.drawPath(body);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(s * 0.78, s * 0.78), s * 0.22, s * 0.22);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        exclamation(p, QPointF(s * 0.78, s * 0.78), s * 0.26, Qt::black);
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        QPainterPath tri;
        tri.moveTo(c.x(), s * 0.08);
        tri.lineTo(s * 0.95, s * 0.9);
        tri.lineTo(s * 0.05, s * 0.9);
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.fillPath(tri, color);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        exclamation(p, QPointF(c.x(), s * 0.58), s * 0.4, Qt::black);
    } else {
        return {};
    }
    return img;
}

QImage SymbolIcon::described(QImage image, const QString& description) {
    image.setText(QStringLiteral("description"), description);
    return image;
}

QString SymbolIcon::description(const QImage& image) { return image.text(QStringLiteral("description")); }

} // namespace vt
