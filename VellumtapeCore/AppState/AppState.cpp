#include "AppState/AppState.h"

namespace vt {

AppState::AppState(QObject* parent) : QObject(parent) {}

void AppState::setSignInRequired(bool required, const std::optional<QString>& email) {
    if (required == signInRequired_ && email == accountEmail_) return;
    signInRequired_ = required;
    accountEmail_ = email;
    emit accountChanged();
}

void AppState::setRecordingMode(RecordingMode mode) {
    if (mode == recordingMode_) return;
    recordingMode_ = mode;
    emit recordingModeChanged(mode);
}

void AppState::setPrepareOpen(bool open) {
    if (open == prepareOpen_) return;
    prepareOpen_ = open;
    emit prepareOpenChanged(open);
}

void AppState::setTranscribing(bool busy) {
    if (busy == transcribing_) return;
    transcribing_ = busy;
    emit transcribingChanged(busy);
}

void AppState::setManualRecording(bool running) {
    if (running == manualRecording_) return;
    manualRecording_ = running;
    emit manualRecordingChanged(running);
}

void AppState::setUpdate(const QString& statusLine, bool available) {
    if (statusLine == updateStatusLine_ && available == updateAvailable_) return;
    updateStatusLine_ = statusLine;
    updateAvailable_ = available;
}

} // namespace vt
