/*
 * Keeps a button's text and icon in step with a PlaybackClock: the constructor and the clock's
 * signal both go through setPlaying().
 */
#include "Vellumtape/Prepare/PlaybackButton.h"

#include <QStyle>

namespace vt {

PlaybackButton::PlaybackButton(PlaybackClock* clock, QWidget* parent) : QPushButton(parent) {
    connect(clock, &PlaybackClock::isPlayingChanged, this, [this](bool v) { setPlaying(v); });
    playing_ = !clock->isPlaying(); // force the first label
    setPlaying(clock->isPlaying());
}

void PlaybackButton::setPlaying(bool value) {
    // An unchanged value leaves text and icon alone.
    if (value == playing_) return;
    playing_ = value;
    setText(playing_ ? tr("정지") : tr("재생"));
    setIcon(style()->standardIcon(playing_ ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
}

} // namespace vt
