/*
 * Turns key-up signals from the global hot keys into pausing, resuming or requests to other
 * controllers, and answers with a toast. install() connects the keys and enables those that suit
 * the recording mode. The mode alone decides which keys are enabled, so the pause and upload
 * handlers check the rest of the shared state themselves at each press.
 */
#include "Vellumtape/Shortcuts/HotkeyController.h"

#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/StatusItem/IconFrameSource.h"
#include "VellumtapeCore/StatusItem/RecordingControl.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"


namespace vt {

HotkeyController::HotkeyController(RecordingControl& coordinator, const AppState& state, GlobalHotKeys& hotKeys,
                                   QObject* parent)
    : QObject(parent), coordinator_(coordinator), state_(state), hotKeys_(hotKeys) {}

void HotkeyController::install() {
    HotkeyActions::registerNames(hotKeys_);
    // With `this` as the context object, the connection ends when the controller is destroyed,
    // even if hotKeys_ lives on.
    connect(&hotKeys_, &GlobalHotKeys::keyUp, this, [this](const QString& name) {
        if (name == HotkeyActions::name(HotkeyAction::togglePause)) handleTogglePause();
        else if (name == HotkeyActions::name(HotkeyAction::uploadFile)) handleUploadFile();
        else if (name == HotkeyActions::name(HotkeyAction::showSettings)) emit settingsRequested();
    });
    applyMode(state_.recordingMode());
}

void HotkeyController::applyMode(RecordingMode mode) {
    const QList<HotkeyAction> available = HotkeyActions::available(mode);
    // Goes through all actions, not just the available ones, so that a key enabled by an earlier
    // mode is switched off again.
    for (HotkeyAction action : HotkeyActions::all)
        hotKeys_.setEnabled(HotkeyActions::name(action), available.contains(action));
}

void HotkeyController::toast(const QString& text) {
    // The icon's place is asked for at each toast, so the toast follows an icon that has moved.
    hud_.show(text, iconFrameSource_ ? iconFrameSource_->iconFrame() : std::nullopt);
}

void HotkeyController::handleTogglePause() {
    if (state_.signInRequired()) {
        toast(QStringLiteral("로그인 후 사용할 수 있습니다"));
        return;
    }
    if (state_.manualRecording()) {
        toast(QStringLiteral("수동 녹음 중에는 쓸 수 없습니다"));
        return;
    }
    RecordingControl* c = &coordinator_;
    switch (c->state().kind) {
    case RecordingState::Kind::recording:
        // The flag is set before pause(), so whatever reacts to the pause already finds it to be
        // the user's own.
        c->setUserPaused(true);
        c->pause();
        toast(QStringLiteral("녹음 일시정지"));
        break;
    case RecordingState::Kind::paused:
        c->setUserPaused(false);
        c->resume();
        toast(QStringLiteral("녹음 재개"));
        break;
    // An error is left the same way as a pause, through resume(); only the toast differs.
    case RecordingState::Kind::error:
        c->setUserPaused(false);
        c->resume();
        toast(QStringLiteral("다시 시도"));
        break;
    }
}

void HotkeyController::handleUploadFile() {
    if (state_.signInRequired()) {
        toast(QStringLiteral("로그인 후 사용할 수 있습니다"));
        return;
    }
    // The order of the checks picks the message: a signed-out user is told to sign in first.
    if (state_.prepareOpen()) {
        toast(QStringLiteral("이미 캡처 창이 열려 있습니다"));
        return;
    }
    if (state_.transcribing()) {
        toast(QStringLiteral("전사 중입니다"));
        return;
    }
    emit uploadFileRequested();
}

} // namespace vt
