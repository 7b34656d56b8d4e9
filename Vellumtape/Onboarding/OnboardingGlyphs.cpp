#include "Vellumtape/Onboarding/OnboardingGlyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace vt {

namespace OnboardingGlyphs {

namespace {
QPointF at(const QRectF& b, double x, double y) { return {b.left() + x * b.width(), b.top() + y * b.height()}; }
QRectF part(const QRectF& b, double x, double y, double w, double h) {
    return {b.left() + x * b.width(), b.top() + y * b.height(), w * b.width(), h * b.height()};
}
void check(QPainter& p, const QRectF& b) {
    QPainterPath path(at(b, 0.28, 0.52));
    path.lineTo(at(b, 0.44, 0.68));
    path.lineTo(at(b, 0.74, 0.34));
    p.drawPath(path);
}
} // namespace

void draw(QPainter& p, const QString& name, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double w = std::max(1.2, box.width() / 14);
    QPen pen(color, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF b = box.adjusted(w, w, -w, -w);
    if (name == QLatin1String("person.crop.circle.badge.checkmark")) {
        const QRectF face = part(b, 0, 0, 0.84, 0.84);
        p.drawEllipse(face);
        p.drawEllipse(part(face, 0.34, 0.18, 0.32, 0.32));
        p.drawArc(part(face, 0.18, 0.56, 0.64, 0.5), 0, 180 * 16);
        const QRectF badge = part(b, 0.56, 0.56, 0.44, 0.44);
        p.setBrush(color);
        p.drawEllipse(badge);
        p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        check(p, badge);
    } else if (name == QLatin1String("checkmark.circle")) {
        p.drawEllipse(b);
        check(p, b);
    } else if (name == QLatin1String("record.circle")) {
        p.drawEllipse(b);
        p.setBrush(color);
        p.drawEllipse(part(b, 0.3, 0.3, 0.4, 0.4));
    } else if (name == QLatin1String("paperplane")) {
        QPainterPath path(at(b, 0.05, 0.45));
        path.lineTo(at(b, 0.95, 0.08));
        path.lineTo(at(b, 0.6, 0.92));
        path.lineTo(at(b, 0.45, 0.58));
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(at(b, 0.45, 0.58), at(b, 0.95, 0.08));
    } else if (name == QLatin1String("waveform.badge.mic") || name == QLatin1String("mic")) {
        const bool wave = name != QLatin1String("mic");
        if (wave) {
            const double heights[] = {0.3, 0.6, 0.4, 0.7};
            for (int i = 0; i < 4; ++i) {
                const double x = 0.06 + i * 0.13;
                p.drawLine(at(b, x, 0.5 - heights[i] / 2), at(b, x, 0.5 + heights[i] / 2));
            }
        }
        const QRectF mic = wave ? part(b, 0.6, 0.3, 0.4, 0.7) : b;
        p.drawRoundedRect(part(mic, 0.3, 0, 0.4, 0.62), mic.width() * 0.2, mic.width() * 0.2);
        p.drawArc(part(mic, 0.12, 0.2, 0.76, 0.6), 180 * 16, 180 * 16);
        p.drawLine(at(mic, 0.5, 0.8), at(mic, 0.5, 1.0));
    } else if (name == QLatin1String("speaker.wave.2")) {
        QPainterPath path(at(b, 0.05, 0.35));
        path.lineTo(at(b, 0.25, 0.35));
        path.lineTo(at(b, 0.5, 0.1));
        path.lineTo(at(b, 0.5, 0.9));
        path.lineTo(at(b, 0.25, 0.65));
        path.lineTo(at(b, 0.05, 0.65));
        path.closeSubpath();
        p.drawPath(path);
        p.drawArc(part(b, 0.45, 0.3, 0.25, 0.4), -60 * 16, 120 * 16);
        p.drawArc(part(b, 0.45, 0.12, 0.5, 0.76), -60 * 16, 120 * 16);
    } else if (name == QLatin1String("calendar")) {
        p.drawRoundedRect(part(b, 0, 0.1, 1, 0.9), b.width() * 0.12, b.width() * 0.12);
        p.drawLine(at(b, 0, 0.35), at(b, 1, 0.35));
        p.drawLine(at(b, 0.28, 0), at(b, 0.28, 0.2));
        p.drawLine(at(b, 0.72, 0), at(b, 0.72, 0.2));
    } else if (name == QLatin1String("arrow.left")) {
        p.drawLine(at(b, 0.1, 0.5), at(b, 0.9, 0.5));
        p.drawLine(at(b, 0.1, 0.5), at(b, 0.4, 0.2));
        p.drawLine(at(b, 0.1, 0.5), at(b, 0.4, 0.8));
    } else if (name == QLatin1String("chevron.right")) {
        p.drawLine(at(b, 0.35, 0.15), at(b, 0.68, 0.5));
        p.drawLine(at(b, 0.68, 0.5), at(b, 0.35, 0.85));
    } else if (name == QLatin1String("arrow.up.doc")) {
        QPainterPath doc(at(b, 0.15, 0));
        doc.lineTo(at(b, 0.62, 0));
        doc.lineTo(at(b, 0.85, 0.24));
        doc.lineTo(at(b, 0.85, 1));
        doc.lineTo(at(b, 0.15, 1));
        doc.closeSubpath();
        p.drawPath(doc);
        p.drawLine(at(b, 0.5, 0.8), at(b, 0.5, 0.35));
        p.drawLine(at(b, 0.5, 0.35), at(b, 0.33, 0.52));
        p.drawLine(at(b, 0.5, 0.35), at(b, 0.67, 0.52));
    } else if (name == QLatin1String("text.bubble")) {
        QPainterPath bubble;
        bubble.addRoundedRect(part(b, 0, 0.05, 1, 0.7), b.width() * 0.18, b.width() * 0.18);
        p.drawPath(bubble);
        p.drawLine(at(b, 0.25, 0.75), at(b, 0.2, 0.98));
        p.drawLine(at(b, 0.2, 0.98), at(b, 0.45, 0.75));
        p.drawLine(at(b, 0.22, 0.3), at(b, 0.78, 0.3));
        p.drawLine(at(b, 0.22, 0.5), at(b, 0.6, 0.5));
    } else if (name == QLatin1String("folder")) {
        QPainterPath folder(at(b, 0, 0.15));
        folder.lineTo(at(b, 0.38, 0.15));
        folder.lineTo(at(b, 0.48, 0.28));
        folder.lineTo(at(b, 1, 0.28));
        folder.lineTo(at(b, 1, 0.9));
        folder.lineTo(at(b, 0, 0.9));
        folder.closeSubpath();
        p.drawPath(folder);
    } else if (name == QLatin1String("cursorarrow")) {
        QPainterPath arrow(at(b, 0.2, 0.02));
        arrow.lineTo(at(b, 0.2, 0.82));
        arrow.lineTo(at(b, 0.4, 0.64));
        arrow.lineTo(at(b, 0.56, 0.98));
        arrow.lineTo(at(b, 0.68, 0.92));
        arrow.lineTo(at(b, 0.52, 0.6));
        arrow.lineTo(at(b, 0.8, 0.6));
        arrow.closeSubpath();
        p.setPen(QPen(Qt::white, w * 0.8));
        p.setBrush(color);
        p.drawPath(arrow);
    } else if (name == QLatin1String("questionmark.square.dashed")) {
        QPen dashed = pen;
        dashed.setStyle(Qt::DashLine);
        p.setPen(dashed);
        p.drawRoundedRect(b, b.width() * 0.15, b.width() * 0.15);
        p.setPen(pen);
        QFont font = QGuiApplication::font();
        font.setPixelSize(std::max(6, int(b.height() * 0.7)));
        font.setBold(true);
        p.setFont(font);
        p.drawText(b, Qt::AlignCenter, QStringLiteral("?"));
    } else if (name == QLatin1String("menubar.rectangle")) {
        p.drawRoundedRect(part(b, 0, 0.1, 1, 0.8), b.width() * 0.1, b.width() * 0.1);
        p.drawLine(at(b, 0, 0.35), at(b, 1, 0.35));
    } else if (name == QLatin1String("hand.tap")) {
        p.drawRoundedRect(part(b, 0.35, 0.25, 0.3, 0.75), b.width() * 0.15, b.width() * 0.15);
        p.drawArc(part(b, 0.2, 0, 0.6, 0.5), 20 * 16, 140 * 16);
    } else {
        p.drawEllipse(b);
    }
    p.restore();
}

QPixmap pixmap(const QString& name, int size, const QColor& color) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    draw(p, name, QRectF(0, 0, size, size), color);
    return pm;
}

} // namespace OnboardingGlyphs

} // namespace vt
