/*
 * Builds the status menu and the update texts from plain values, without touching widgets or the
 * update coordinator. The menu is made anew from its inputs on each build, and an entry carries an
 * action value instead of a callback. One update state feeds three renderings: the version entry's
 * label, the dialog and the one-line status. They word the same kind differently, so a new kind
 * needs a decision in each of them.
 */
#include "VellumtapeCore/StatusItem/StatusMenuModel.h"

#include "VellumtapeCore/StatusItem/StatusItemRules.h"
#include "VellumtapeCore/Support/KoreanParticle.h"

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
    // The label for this kind gives no reason, so the tooltip carries it.
    if (in.update.kind == Kind::unavailable) {
        e.toolTip = in.update.text;
        e.warningImage = true;
    } else if (in.update.kind == Kind::available && !in.update.problem.isEmpty()) {
        e.toolTip = in.update.problem;
        e.warningImage = true;
    }
    // The entry cannot be chosen while a check or an installation is under way.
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
    // A deferred tag overrides the label of whatever kind is set, but only while a restart would
    // lose work; once that is no longer so, the kind decides again.
    if (!u.deferredTag.isEmpty() && u.restartWouldLoseWork)
        return u.deferredTag + QStringLiteral(" 대기 중 — 창을 닫으면 설치합니다");
    switch (u.kind) {
    case Kind::installing:
        // A percentage of 0 already counts as downloading; −1 means no figure, and the text falls
        // back to installing. Only the literal goes through arg, so a percent sign in the tag
        // stays untouched, and 42 yields "42%".
        if (u.percent >= 0) return u.text + QStringLiteral(" 내려받는 중… %1%").arg(u.percent);
        return u.text + QStringLiteral(" 설치 중…");
    case Kind::unavailable: return QStringLiteral("확인 실패 — 클릭하여 사유 보기");
    case Kind::checking: return QStringLiteral("확인 중…");
    case Kind::available:
        if (!u.problem.isEmpty()) return u.problem + QStringLiteral(" — 클릭하여 ") + u.text + QStringLiteral(" 다시 설치");
        return QStringLiteral("클릭하여 ") + u.text + QStringLiteral(" 설치");
    case Kind::upToDate:
    // Both kinds offer a fresh check, as no newer version is known in either.
    case Kind::idle: break;
    }
    return QStringLiteral("클릭하여 업데이트 확인");
}

QString UpdateDialog::title(Button button) {
    switch (button) {
    case Button::installAndRestart: return QStringLiteral("설치하고 재시작");
    case Button::later: return QStringLiteral("나중에");
    case Button::copyReason: return QStringLiteral("사유 복사하고 닫기");
    case Button::manualInstall: return QStringLiteral("수동 설치하러 가기…");
    case Button::close: break;
    }
    return QStringLiteral("닫기");
}

// The dialog's informative text is put together here, and an empty button list leaves the single
// default button. The version parameter is used only for the up-to-date case; an available update
// names the installed version from its own state.
UpdateDialog StatusMenuModel::updateDialog(const UpdateMenuState& u, const QString& version) {
    using Kind = UpdateMenuState::Kind;
    using B = UpdateDialog::Button;
    // Shared by the available and installing dialogs, so both make the same promise about the
    // buffer.
    const QString keptChunks = QStringLiteral("녹음 중이던 청크는 먼저 저장하므로 버퍼는 유지됩니다.");
    switch (u.kind) {
    case Kind::upToDate:
        return {QStringLiteral("최신 버전입니다"),
                QStringLiteral("설치된 ") + KoreanParticle::attach(version, KoreanParticle::Pair::subject) +
                    QStringLiteral(" 사내 최신(") + u.text + QStringLiteral(")입니다."),
                {}};
    case Kind::available: {
        QString text = QStringLiteral("설치된 버전은 ") + u.currentVersion + QStringLiteral("입니다. 설치하면 앱이 재시작되고, ") +
                       keptChunks;
        if (u.restartWouldLoseWork) text += QStringLiteral("\n\n열려 있는 회의록 창의 저장하지 않은 내용은 사라집니다.");
        // After a failed try the reason comes first, gets a full stop unless it ends in one, then
        // the hint on its own line if there is one, then the usual text. Problem "A" with hint "B"
        // gives "A.", a new line, "B", a blank line and the rest.
        if (!u.problem.isEmpty())
            return {KoreanParticle::attach(u.text, KoreanParticle::Pair::object) + QStringLiteral(" 설치하지 못했습니다"),
                    u.problem + (u.problem.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
                        (u.problemHint.isEmpty() ? QString() : QStringLiteral("\n") + u.problemHint) +
                        QStringLiteral("\n\n") + text,
                    {B::installAndRestart, B::later}};
        return {QStringLiteral("새 버전 ") + KoreanParticle::attach(u.text, KoreanParticle::Pair::subject) +
                    QStringLiteral(" 있습니다"),
                text,
                {B::installAndRestart, B::later}};
    }
    case Kind::installing:
        return {KoreanParticle::attach(u.text, KoreanParticle::Pair::object) + QStringLiteral(" 설치하고 있습니다"),
                QStringLiteral("내려받아 교체한 뒤 자동으로 재시작합니다. ") + keptChunks, {}};
    case Kind::unavailable:
        return {QStringLiteral("업데이트를 확인할 수 없습니다"), u.text, {B::copyReason, B::manualInstall, B::close}};
    case Kind::idle:
        return {QStringLiteral("업데이트를 아직 확인하지 않았습니다"),
                QStringLiteral("앱 시작 10초 후와 1시간마다 자동으로 확인합니다."), {}};
    // Checking leaves the switch for the text below, which also serves a value that matches no
    // case.
    case Kind::checking: break;
    }
    return {QStringLiteral("업데이트를 확인하고 있습니다"), QStringLiteral("끝나면 결과를 알려드립니다."), {}};
}

// Each non-empty result starts with a space, so it can be appended directly to other text; idle
// adds nothing.
QString StatusMenuModel::statusLine(const UpdateMenuState& u) {
    using Kind = UpdateMenuState::Kind;
    switch (u.kind) {
    case Kind::upToDate: return QStringLiteral(" · 최신");
    case Kind::available:
        return QStringLiteral(" · ") + u.text + QStringLiteral(" 사용 가능") +
               (u.problem.isEmpty() ? QString() : QStringLiteral(" — ") + u.problem);
    case Kind::installing: return QStringLiteral(" · ") + u.text + QStringLiteral(" 설치 중…");
    case Kind::unavailable: return QStringLiteral(" ") + u.text;
    case Kind::idle: return {};
    case Kind::checking: break;
    }
    return QStringLiteral(" · 확인 중…");
}

QList<StatusMenuEntry> StatusMenuModel::build(const Inputs& in) {
    QList<StatusMenuEntry> menu;
    // Before sign-in the menu is cut down to a disabled notice, the sign-in entry, the version,
    // settings and quit; the recording state and mode are not looked at.
    if (in.signInRequired) {
        menu << item(QStringLiteral("⚠️ 로그인해야 녹음이 시작됩니다"), Action::none, false)
             << item(QStringLiteral("Google 계정으로 로그인…"), Action::signIn) << StatusMenuEntry::line()
             << versionItem(in) << settingsItem() << StatusMenuEntry::line() << quitItem();
        return menu;
    }
    const bool always = in.mode == RecordingMode::always;
    if (always) {
        // The span is shown in the menu's usual duration format: 750 seconds reads "12분", as from
        // ten minutes on the seconds are dropped.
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
            // An error adds a disabled line with its message above the retry entry. Retry carries
            // the same action as pause and resume, so the action alone does not tell the three
            // apart.
            menu << item(QStringLiteral("⚠️ ") + in.state.message, Action::none, false);
            toggle = item(QStringLiteral("다시 시도"), Action::togglePause);
            break;
        }
        // Set after the switch because each case replaces the whole entry, which would drop a name
        // given earlier.
        toggle.hotKeyName = QStringLiteral("togglePause");
        menu << toggle;
    }
    // Offered in both modes; during a manual recording only the title changes, not the action.
    menu << item(in.manualRecording ? QStringLiteral("수동 녹음 창 열기 (녹음 중)") : QStringLiteral("수동 녹음…"),
                 Action::manualRecord)
         << StatusMenuEntry::line();
    // Choosing a range is offered only with continuous recording on, like the pause entry above.
    if (always) menu << item(QStringLiteral("회의록 범위 선택…"), Action::selectRange);
    StatusMenuEntry upload = item(QStringLiteral("음성파일 직접 업로드…"), Action::uploadFile);
    upload.hotKeyName = QStringLiteral("uploadFile");
    menu << upload << StatusMenuEntry::line() << versionItem(in) << settingsItem() << StatusMenuEntry::line()
         << quitItem();
    return menu;
}

} // namespace vt
