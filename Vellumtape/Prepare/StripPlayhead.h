#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Playback/PlaybackClock.h"

#include <QWidget>

#include <optional>

namespace vt {

// The playhead over the waveform strip: a red line 1.5 pt wide wherever the clock's playhead
// lies within the visible span, playing or not, the span laid evenly across its width. Lets
// every pointer event through.
class StripPlayhead : public QWidget {
    Q_OBJECT
public:
    StripPlayhead(PlaybackClock* clock, TimeRange visible, QWidget* parent = nullptr);
    std::optional<double> time() const { return time_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void follow(std::optional<double> playhead);
    TimeRange visible_;
    std::optional<double> time_;
};

} // namespace vt
