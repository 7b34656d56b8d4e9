#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Playback/PlaybackClock.h"

#include <QWidget>

#include <optional>

namespace vt {

// The playhead inside one row of the segment list: a line 1.5 pt high in the accent colour
// as far down the row's height as the playhead is into the row's range, only while the clock plays and the playhead
// lies within the row's range (bounds included). Lets every pointer event through.
class RowPlayhead : public QWidget {
    Q_OBJECT
public:
    RowPlayhead(PlaybackClock* clock, TimeRange range, QWidget* parent = nullptr);
    std::optional<double> progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void follow(std::optional<double> playhead, bool playing);
    PlaybackClock* clock_;
    TimeRange range_;
    std::optional<double> progress_;
};

} // namespace vt
