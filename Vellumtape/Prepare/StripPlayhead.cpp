/*
 * Follows the playback clock and keeps its time only while that lies in the fixed visible span, so
 * changes outside the span cause no repaint.
 */
#include "Vellumtape/Prepare/StripPlayhead.h"

#include <QPainter>

namespace vt {

StripPlayhead::StripPlayhead(PlaybackClock* clock, TimeRange visible, QWidget* parent)
    : QWidget(parent), visible_(visible) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(clock, &PlaybackClock::playheadChanged, this, &StripPlayhead::follow);
    // The signal reports later changes only, so the present playhead is fetched once here.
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
    const double span = visible_.upper - visible_.lower;
    // With 10 to 20 visible across 200 px, time 15 gives x = 100.
    const double x = span > 0 ? (*time_ - visible_.lower) / span * width() : 0;
    painter.fillRect(QRectF(x - 0.75, 0, 1.5, height()), red);
}

} // namespace vt
