#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "Platform/Audio/QtPreviewPlayback.h"
#include "VellumtapeCore/Session/SessionAudioPlayer.h"

#include <memory>

namespace vt {

class AudioMedia;

// Plays a session's recording through Qt Multimedia: one whole-file composition on the
// preview playback, its duration as the container declares it. The playback (the sound
// server's stream and the file's decoder, whose index of a long recording is tens of
// megabytes) exists only while it plays: a pause or stop keeps the position and lets it go
// at the event loop's next turn.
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

    // Opens players on files `media` gives a duration for, read with `decoding`; nothing
    // for others. Both outlive the factory.
    static SessionPlayerFactory factory(const AudioMedia& media, const AudioDecoding& decoding);

private:
    void release();

    const AudioDecoding& decoding_;
    QString path_;
    double duration_;
    double position_ = 0; // where playing starts again while there is no playback
    std::unique_ptr<QtPreviewPlayback> playback_;
    bool playing_ = false;
};

} // namespace vt
