#pragma once

#include "Audio/AudioDecoding.h"
#include "Audio/QtPreviewPlayback.h"
#include "Session/SessionAudioPlayer.h"

#include <memory>

namespace vt {

// Plays a session's recording through Qt Multimedia: one whole-file composition on the
// preview playback, its duration as the container declares it.
class QtSessionPlayer : public SessionAudioPlayer {
public:
    QtSessionPlayer(const AudioDecoding& decoding, const QString& path, double duration);
    ~QtSessionPlayer() override;

    double duration() const override { return duration_; }
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override { return playing_; }

    // Opens players on files the FFmpeg layer can read; nothing for others.
    static SessionPlayerFactory factory();

private:
    double duration_;
    std::unique_ptr<QtPreviewPlayback> playback_;
    bool playing_ = false;
};

} // namespace vt
