#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vt {

// An audio player on one file, as the session window plays its recording: the file's
// duration, a position that can be read and set, play, pause and stop. The platform layer
// plays through the sound server; tests use a fake.
class SessionAudioPlayer {
public:
    virtual ~SessionAudioPlayer() = default;
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // False again once playback reached the end.
    virtual bool isPlaying() const = 0;
};

// Opens a player on the file, or gives nothing when the file is missing or unreadable.
using SessionPlayerFactory = std::function<std::unique_ptr<SessionAudioPlayer>(const QString& path)>;

} // namespace vt
