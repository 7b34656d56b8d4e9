/*
 * Draws the playhead line inside one list row while the clock plays. Both clock signals lead to
 * follow(), which turns the playhead into a fraction of the row's range; paintEvent() draws from
 * that stored fraction alone.
 */
#include "Vellumtape/Prepare/RowPlayhead.h"

#include <QPainter>

namespace vt {

RowPlayhead::RowPlayhead(PlaybackClock* clock, TimeRange range, QWidget* parent)
    : QWidget(parent), clock_(clock), range_(range) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(clock, &PlaybackClock::playheadChanged, this, [this](std::optional<double> p) { follow(p, clock_->isPlaying()); });
    connect(clock, &PlaybackClock::isPlayingChanged, this, [this](bool v) { follow(clock_->playhead(), v); });
    follow(clock->playhead(), clock->isPlaying());
}

void RowPlayhead::follow(std::optional<double> p, bool playing) {
    // In a row from 20 to 40 s, a playhead at 25 s gives 0.25; a range without length gives 0
    // instead of a division by zero.
    const double span = range_.upper - range_.lower;
    const std::optional<double> next = playing && p && range_.contains(*p)
                                           ? std::optional<double>(span > 0 ? (*p - range_.lower) / span : 0)
                                           : std::nullopt;
    if (next == progress_) return;
    progress_ = next;
    update();
}

void RowPlayhead::paintEvent(QPaintEvent*) {
    if (!progress_) return;
    QPainter painter(this);
    painter.fillRect(QRectF(0, *progress_ * height(), width(), 1.5), palette().color(QPalette::Highlight));
}

} // namespace vt
