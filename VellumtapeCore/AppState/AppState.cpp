/*
 * Keeps the program's current state behind setters that compare before they store, so a repeated
 * value emits nothing. The range window and the update are simply stored. The recording mode can
 * have a second home in the preferences: it is read from them at construction, and afterwards both
 * the setter and the preferences' signal end in showRecordingMode, the one place that stores a new
 * mode and announces it.
 */
#include "VellumtapeCore/AppState/AppState.h"

#include "VellumtapeCore/Config/Preferences.h"

namespace vt {

AppState::AppState(QObject* parent) : QObject(parent) {}

AppState::AppState(Preferences& prefs, QObject* parent) : QObject(parent), prefs_(&prefs) {
    recordingMode_ = RecordingModeSettings::mode(prefs);
    // A hand edit of the settings file counts as much as a choice in a window.
    connect(&prefs, &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String(RecordingModeSettings::defaultsKey)) showRecordingMode(RecordingModeSettings::mode(*prefs_));
    });
}

void AppState::setSignInRequired(bool required, const std::optional<QString>& email) {
    if (required == signInRequired_ && email == accountEmail_) return;
    signInRequired_ = required;
    accountEmail_ = email;
    emit accountChanged();
}

void AppState::setRecordingMode(RecordingMode mode) {
    // The stored value's change comes back through the preferences' signal.
    if (prefs_ && RecordingModeSettings::mode(*prefs_) != mode) RecordingModeSettings::setMode(mode, *prefs_);
    // Without preferences no signal comes back, so the mode must be applied here. With them, if
    // the signal has already brought it, this call finds it equal and emits nothing twice.
    showRecordingMode(mode);
}

void AppState::showRecordingMode(RecordingMode mode) {
    if (mode == recordingMode_) return;
    recordingMode_ = mode;
    emit recordingModeChanged(mode);
}

void AppState::setRewindGesture(RewindGesture gesture, bool upwards) {
    if (gesture == rewindGesture_ && upwards == rewindsUpwards_) return;
    rewindGesture_ = gesture;
    rewindsUpwards_ = upwards;
    emit rewindGestureChanged();
}

void AppState::setPrepareOpen(bool open) { prepareOpen_ = open; }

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
    updateStatusLine_ = statusLine;
    updateAvailable_ = available;
}

} // namespace vt
