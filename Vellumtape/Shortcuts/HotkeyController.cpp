#include "Shortcuts/HotkeyController.h"

#include "Config/Preferences.h"
#include "MenuBar/RecordingControl.h"
#include "Shortcuts/GlobalHotKeys.h"
#include "Shortcuts/HotkeyAction.h"

#include <QPointer>

namespace vt {

HotkeyController::HotkeyController(Bridge bridge, GlobalHotKeys& hotKeys, Preferences& prefs, QObject* parent)
    : QObject(parent), bridge_(std::move(bridge)), hotKeys_(hotKeys), prefs_(prefs) {}

void HotkeyController::install() {
    HotkeyActions::registerNames(hotKeys_);
    QPointer<HotkeyController> self(this);
    hotKeys_.onKeyUp(HotkeyActions::name(HotkeyAction::togglePause), [self] {
        if (self) self->handleTogglePause();
    });
    hotKeys_.onKeyUp(HotkeyActions::name(HotkeyAction::uploadFile), [self] {
        if (self) self->handleUploadFile();
    });
    hotKeys_.onKeyUp(HotkeyActions::name(HotkeyAction::showSettings), [self] {
        if (self && self->bridge_.openSettings) self->bridge_.openSettings();
    });
    applyMode(RecordingModeSettings::mode(prefs_));
}

void HotkeyController::applyMode(RecordingMode mode) {
    const QList<HotkeyAction> available = HotkeyActions::available(mode);
    for (HotkeyAction action : HotkeyActions::all)
        hotKeys_.setEnabled(HotkeyActions::name(action), available.contains(action));
}

void HotkeyController::toast(const QString& text) {
    hud_.show(text, bridge_.iconScreenFrame ? bridge_.iconScreenFrame() : std::nullopt);
}

void HotkeyController::handleTogglePause() {
    if (bridge_.isSignInRequired && bridge_.isSignInRequired()) {
        toast(QStringLiteral("로그인 후 사용할 수 있습니다"));
        return;
    }
    if (bridge_.isManualRecording && bridge_.isManualRecording()) {
        toast(QStringLiteral("수동 녹음 중에는 쓸 수 없습니다"));
        return;
    }
    RecordingControl* c = bridge_.coordinator;
    if (!c) return;
    switch (c->state().kind) {
    case RecordingState::Kind::recording:
        c->setUserPaused(true);
        c->pause();
        toast(QStringLiteral("녹음 일시정지"));
        break;
    case RecordingState::Kind::paused:
        c->setUserPaused(false);
        c->resume();
        toast(QStringLiteral("녹음 재개"));
        break;
    case RecordingState::Kind::error:
        c->setUserPaused(false);
        c->resume();
        toast(QStringLiteral("다시 시도"));
        break;
    }
}

void HotkeyController::handleUploadFile() {
    if (bridge_.isSignInRequired && bridge_.isSignInRequired()) {
        toast(QStringLiteral("로그인 후 사용할 수 있습니다"));
        return;
    }
    if (bridge_.isPrepareOpen && bridge_.isPrepareOpen()) {
        toast(QStringLiteral("이미 캡처 창이 열려 있습니다"));
        return;
    }
    if (bridge_.isTranscribing && bridge_.isTranscribing()) {
        toast(QStringLiteral("전사 중입니다"));
        return;
    }
    if (bridge_.uploadFile) bridge_.uploadFile();
}

} // namespace vt
