#include "Vellumtape/Prepare/StripPlayhead.h"

#include <QPainter>

namespace vt {

StripPlayhead::StripPlayhead(PlaybackClock* clock, TimeRange visible, std::function<double(double)> x, QWidget* parent)
    : QWidget(parent), visible_(visible), x_(std::move(x)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(clock, &PlaybackClock::playheadChanged, this, &StripPlayhead::follow);
    follow(clock->playhead());
}

void StripPlayhead::follow(std::optional<double> p) {
    const std::optional<double> next = p && visible_.contains(*p) ? p : std::nullopt;
    if (next == time_) return;
    time_ = next;
    update();
}

void StripPlayhead::paintEvent(QPaintEvent*) {
    if (!time_) return;
    QPainter painter(this);
    QColor red(Qt::red);
    red.setAlphaF(0.8f);
    painter.fillRect(QRectF(x_(*time_) - 0.75, 0, 1.5, height()), red);
}

} // namespace vt
