#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Config/RewindGesture.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vt {

class Preferences;

// What the program is doing now, in one place: the account, the recording mode, the status
// item's rewind gesture, whether a range window is open, a transcription runs or a manual
// recording is under way, and the update's line. The parts that know write it here, the
// others read it; the values that someone follows tell their change by a signal, only when
// the value changed (the range window and the update are read when they are needed). Main
// thread.
class AppState : public QObject {
    Q_OBJECT
public:
    // Keeps the recording mode in memory only.
    explicit AppState(QObject* parent = nullptr);
    // The recording mode is the one stored in `prefs`: read from it, written through to it,
    // and followed however the stored value changed.
    explicit AppState(Preferences& prefs, QObject* parent = nullptr);

    bool signInRequired() const { return signInRequired_; }
    // The signed-in account's address (none while signed out, or while it is unknown).
    std::optional<QString> accountEmail() const { return accountEmail_; }
    RecordingMode recordingMode() const { return recordingMode_; }
    // How the user rewinds from the status item where it is now (drag until the item says
    // otherwise), and whether the rewind runs upwards (from a panel at the bottom).
    RewindGesture rewindGesture() const { return rewindGesture_; }
    bool rewindsUpwards() const { return rewindsUpwards_; }
    bool prepareOpen() const { return prepareOpen_; }
    bool transcribing() const { return transcribing_; }
    bool manualRecording() const { return manualRecording_; }
    // The status menu's one-line update status (empty while no update check exists), and
    // whether a release waits to be installed.
    QString updateStatusLine() const { return updateStatusLine_; }
    bool updateAvailable() const { return updateAvailable_; }

    void setSignInRequired(bool required, const std::optional<QString>& email);
    void setRecordingMode(RecordingMode mode);
    void setRewindGesture(RewindGesture gesture, bool upwards = false);
    void setPrepareOpen(bool open);
    void setTranscribing(bool busy);
    void setManualRecording(bool running);
    void setUpdate(const QString& statusLine, bool available);

signals:
    // The sign-in state or the account changed.
    void accountChanged();
    void recordingModeChanged(vt::RecordingMode mode);
    // The status item went to another host (a tray, GNOME's top bar, standing alone) or
    // another edge of the screen, so a window left open teaches what works now.
    void rewindGestureChanged();
    void transcribingChanged(bool busy);
    void manualRecordingChanged(bool running);

private:
    void showRecordingMode(RecordingMode mode);

    Preferences* prefs_ = nullptr;
    bool signInRequired_ = true;
    std::optional<QString> accountEmail_;
    RecordingMode recordingMode_ = RecordingMode::always;
    RewindGesture rewindGesture_ = RewindGesture::drag;
    bool rewindsUpwards_ = false;
    bool prepareOpen_ = false;
    bool transcribing_ = false;
    bool manualRecording_ = false;
    QString updateStatusLine_;
    bool updateAvailable_ = false;
};

} // namespace vt
