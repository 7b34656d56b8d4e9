#pragma once

#include <QObject>
#include <QString>

namespace vt {

// The recording state the status item shows.
struct RecordingState {
    enum class Kind { error, recording, paused };
    Kind kind = Kind::paused;
    QString message; // error only

    static RecordingState recording() { return {Kind::recording, {}}; }
    static RecordingState paused() { return {Kind::paused, {}}; }
    static RecordingState error(QString text) { return {Kind::error, std::move(text)}; }
    bool operator==(const RecordingState&) const = default;
};

// What the status item needs of the recording engine: its state and level reports,
// pause and resume with the user's pause latch, and how far back the buffer reaches.
class RecordingControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual RecordingState state() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // The user's own pause, kept across launches ("recording.userPaused").
    virtual void setUserPaused(bool paused) = 0;
    // Seconds between the earliest buffered chunk and now, 0 … 10 800.
    virtual double bufferedSpan() const = 0;

signals:
    // On the main thread, after every change of the state.
    void stateChanged(vt::RecordingState state);
    // On the main thread, with the microphone's linear peak.
    void micLevelChanged(float peak);
};

} // namespace vt
