#pragma once

#include "VellumtapeCore/Playback/PlaybackClock.h"

#include <QPointer>
#include <QPushButton>

namespace vt {

// The range window's play/stop button: "정지" with a stop symbol while the clock plays,
// "재생" with a play symbol otherwise. A press is its `clicked` for the owner to toggle the
// playback; the label follows the clock, never the press.
class PlaybackButton : public QPushButton {
    Q_OBJECT
public:
    explicit PlaybackButton(PlaybackClock* clock, QWidget* parent = nullptr);
    bool playing() const { return playing_; }

private:
    void setPlaying(bool value);
    bool playing_ = false;
};

} // namespace vt
