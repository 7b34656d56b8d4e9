#pragma once

#include "VellumtapeCore/Playback/PlaybackClock.h"

#include <QPointer>
#include <QPushButton>

#include <functional>

namespace vt {

// The range window's play/stop button: "정지" with a stop symbol while the clock plays,
// "재생" with a play symbol otherwise. Pressing it calls `toggle`; the label follows the
// clock, never the press.
class PlaybackButton : public QPushButton {
    Q_OBJECT
public:
    PlaybackButton(PlaybackClock* clock, std::function<void()> toggle, QWidget* parent = nullptr);
    bool playing() const { return playing_; }

private:
    void setPlaying(bool value);
    std::function<void()> toggle_;
    bool playing_ = false;
};

} // namespace vt
