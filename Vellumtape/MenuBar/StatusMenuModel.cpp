/*
 * Turns a snapshot of the app's state into a list of menu entries, as plain data. build() takes
 * one of two paths: while a sign-in is required it returns a short menu at once, otherwise it adds
 * the recording entries that fit the mode and the state, then upload, version, settings and quit.
 * Both paths use the same small item builders, and the version entry takes its words from
 * actionLabel().
 */
#include "MenuBar/StatusMenuModel.h"

#include "MenuBar/StatusItemRules.h"

namespace vt {
namespace {
using Action = StatusMenuEntry::Action;

StatusMenuEntry item(QString title, Action action, bool enabled = true) {
    StatusMenuEntry e;
    e.title = std::move(title);
    e.action = action;
    e.enabled = enabled;
    return e;
}

StatusMenuEntry versionItem(const StatusMenuModel::Inputs& in) {
    StatusMenuEntry e = item(QStringLiteral("버전 ") + in.version + QStringLiteral(" | ") +
                                 StatusMenuModel::actionLabel(in.update),
                             Action::versionItem);
    using Kind = UpdateMenuState::Kind;
    if (in.update.kind == Kind::unavailable) {
        e.toolTip = in.update.text;
        e.warningImage = true;
    }
    // Greyed out while a check or an installation runs. After a failed check it stays enabled,
    // because its label asks for a click to see the reason.
    e.enabled = in.update.kind != Kind::installing && in.update.kind != Kind::checking;
    return e;
}

StatusMenuEntry settingsItem() {
    StatusMenuEntry e = item(QStringLiteral("설정…"), Action::showSettings);
    e.keyEquivalent = QStringLiteral(",");
    e.hotKeyName = QStringLiteral("showSettings");
    return e;
}

StatusMenuEntry quitItem() {
    StatusMenuEntry e = item(QStringLiteral("vellumtape 종료"), Action::quit);
    e.keyEquivalent = QStringLiteral("q");
    return e;
}

} // namespace

QString StatusMenuModel::actionLabel(const UpdateMenuState& u) {
    using Kind = UpdateMenuState::Kind;
    // Tested before the switch, so a waiting update hides whatever the kind would say. With a tag
    // but no work to lose, the label follows the kind as usual.
    if (!u.deferredTag.isEmpty() && u.restartWouldLoseWork)
        return u.deferredTag + QStringLiteral(" 대기 중 — 창을 닫으면 설치합니다");
    switch (u.kind) {
    case Kind::installing: return u.text + QStringLiteral(" 설치 중…");
    case Kind::unavailable: return QStringLiteral("확인 실패 — 클릭하여 사유 보기");
    case Kind::checking: return QStringLiteral("확인 중…");
    case Kind::available: return QStringLiteral("클릭하여 ") + u.text + QStringLiteral(" 설치");
    case Kind::upToDate:
    case Kind::idle: break;
    }
    return QStringLiteral("클릭하여 업데이트 확인");
}

QList<StatusMenuEntry> StatusMenuModel::build(const Inputs& in) {
    QList<StatusMenuEntry> menu;
    if (in.signInRequired) {
        menu << item(QStringLiteral("⚠️ 로그인해야 녹음이 시작됩니다"), Action::none, false)
             << item(QStringLiteral("Google 계정으로 로그인…"), Action::signIn) << StatusMenuEntry::line()
             << versionItem(in) << settingsItem() << StatusMenuEntry::line() << quitItem();
        return menu;
    }
    const bool always = in.mode == RecordingMode::always;
    if (always) {
        const QString buffer = QStringLiteral(" (버퍼 ") + StatusItemRules::format(in.bufferedSpan) + QStringLiteral(")");
        StatusMenuEntry toggle;
        switch (in.state.kind) {
        case RecordingState::Kind::recording:
            toggle = item(QStringLiteral("녹음 일시정지") + buffer, Action::togglePause);
            break;
        case RecordingState::Kind::paused:
            toggle = item(QStringLiteral("녹음 재개") + buffer, Action::togglePause);
            break;
        case RecordingState::Kind::error:
            // The message goes into the menu here, ahead of the toggle added after the switch, so
            // the reason stands above the retry entry.
            menu << item(QStringLiteral("⚠️ ") + in.state.message, Action::none, false);
            toggle = item(QStringLiteral("다시 시도"), Action::togglePause);
            break;
        }
        // Set after the switch so that pause, resume and retry all carry the same hot key name.
        toggle.hotKeyName = QStringLiteral("togglePause");
        menu << toggle;
    }
    menu << item(in.manualRecording ? QStringLiteral("수동 녹음 창 열기 (녹음 중)") : QStringLiteral("수동 녹음…"),
                 Action::manualRecord)
         << StatusMenuEntry::line();
    // The range entry needs the `always` mode, as the toggle and its buffer length do; in another
    // mode the menu begins with the manual recording.
    if (always) menu << item(QStringLiteral("회의록 범위 선택…"), Action::selectRange);
    StatusMenuEntry upload = item(QStringLiteral("음성파일 직접 업로드…"), Action::uploadFile);
    upload.hotKeyName = QStringLiteral("uploadFile");
    menu << upload << StatusMenuEntry::line() << versionItem(in) << settingsItem() << StatusMenuEntry::line()
         << quitItem();
    return menu;
}

} // namespace vt
