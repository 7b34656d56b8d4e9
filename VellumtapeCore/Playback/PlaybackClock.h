#pragma once

#include <QObject>

#include <optional>

namespace vt {

// Where the range window's preview is: whether it plays and the playhead in the preview's
// time base. Every assignment notifies, also of an equal value; the views that follow it
// drop repeats themselves. Main thread only.
class PlaybackClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::optional<double> playhead() const { return playhead_; }
    bool isPlaying() const { return isPlaying_; }

    void setPlayhead(std::optional<double> value) {
        playhead_ = value;
        emit playheadChanged(value);
    }
    void setIsPlaying(bool value) {
        isPlaying_ = value;
        emit isPlayingChanged(value);
    }

signals:
    void playheadChanged(std::optional<double> playhead);
    void isPlayingChanged(bool isPlaying);

private:
    std::optional<double> playhead_;
    bool isPlaying_ = false;
};

} // namespace vt
