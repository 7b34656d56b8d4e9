#pragma once

#include "Config/RecordingMode.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vt {

// What the program is doing now, as the status item, the settings window and the hot keys
// ask it: the account, the recording mode, whether a range window is open, a transcription
// runs or a manual recording is under way, and the update's line. The delegate feeds it
// from the parts that know; the others read it and follow its signals. Each signal comes
// only when its value changed. Main thread.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(QObject* parent = nullptr);

    bool signInRequired() const { return signInRequired_; }
    // The signed-in account's address (none while signed out, or while it is unknown).
    std::optional<QString> accountEmail() const { return accountEmail_; }
    RecordingMode recordingMode() const { return recordingMode_; }
    bool prepareOpen() const { return prepareOpen_; }
    bool transcribing() const { return transcribing_; }
    bool manualRecording() const { return manualRecording_; }
    // The status menu's one-line update status (empty while no update check exists), and
    // whether a release waits to be installed.
    QString updateStatusLine() const { return updateStatusLine_; }
    bool updateAvailable() const { return updateAvailable_; }

    void setSignInRequired(bool required, const std::optional<QString>& email);
    void setRecordingMode(RecordingMode mode);
    void setPrepareOpen(bool open);
    void setTranscribing(bool busy);
    void setManualRecording(bool running);
    void setUpdate(const QString& statusLine, bool available);

signals:
    // The sign-in state or the account changed.
    void accountChanged();
    void recordingModeChanged(vt::RecordingMode mode);
    void prepareOpenChanged(bool open);
    void transcribingChanged(bool busy);
    void manualRecordingChanged(bool running);

private:
    bool signInRequired_ = true;
    std::optional<QString> accountEmail_;
    RecordingMode recordingMode_ = RecordingMode::always;
    bool prepareOpen_ = false;
    bool transcribing_ = false;
    bool manualRecording_ = false;
    QString updateStatusLine_;
    bool updateAvailable_ = false;
};

} // namespace vt
