/*
 * Draws twelve spokes of rising opacity and turns the whole pattern one step on each 60 ms tick, a
 * full turn in 720 ms. The timer runs only from the show event to the hide event, so a hidden
 * spinner asks for no repaints.
 */
#include "Vellumtape/Widgets/BusySpinner.h"

#include <QPainter>

namespace vt {

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("진행 중"));
    timer_.setInterval(60);
    QObject::connect(&timer_, &QTimer::timeout, this, &BusySpinner::advance);
}

void BusySpinner::advance() {
    step_ = (step_ + 1) % 12;
    update();
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = std::min(width(), height()) / 2.0;
    p.translate(QRectF(rect()).center());
    p.rotate(30.0 * step_);
    for (int i = 0; i < 12; ++i) {
        QColor c = palette().color(QPalette::WindowText);
        // Spoke 0 is the faintest (alpha 0.15) and spoke 11 opaque; at step 3 spoke 0 stands at 90
        // degrees.
        c.setAlphaF(0.15f + 0.85f * float(i) / 11.0f);
        p.setPen(QPen(c, std::max(1.2, radius / 4.5), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.88));
        p.rotate(30);
    }
}

} // namespace vt
