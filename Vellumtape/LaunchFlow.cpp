#include "Vellumtape/LaunchFlow.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/KeychainRefusalText.h"
#include "VellumtapeCore/Usage/UsageStats.h"
#include "Vellumtape/Auth/SignInFlow.h"
#include "VellumtapeCore/CaptureRoad/StartRecovery.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "Vellumtape/ManualRecording/ManualRecordingController.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "Vellumtape/Onboarding/OnboardingPresenter.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"

namespace vt {

const QString LaunchFlow::purgedNotice = QStringLiteral("Google 연결이 새로 만들어져 한 번만 다시 로그인이 필요합니다.");
const QString LaunchFlow::signedOutNotice = QStringLiteral("로그아웃 상태입니다. 다시 로그인하면 녹음이 이어집니다.");

LaunchFlow::LaunchFlow(Parts parts, QObject* parent) : QObject(parent), parts_(parts) {}

QCoro::Task<void> LaunchFlow::launch() {
    const LifetimeGuard alive(this);
    GoogleAuth* auth = parts_.auth;
    auto purge = auth->purgeIfClientChanged();
    const bool purged = co_await std::move(purge);
    if (!alive) co_return;
    // A refresh token Google refused: recording pauses and the icon asks for a sign-in.
    parts_.signIn->watchSession();
    auto ask = auth->isSignedIn();
    const bool signedIn = co_await std::move(ask);
    if (!alive) co_return;
    // A keychain that would not give the stored sign-in is told, with the way to allow it.
    const std::optional<KeychainRefusal> refusal = signedIn ? std::nullopt : CredentialStore::refusal();
    if (refusal) DebugLog::shared().record(QStringLiteral("시작 판단: 키링이 로그인 정보를 내주지 않음"));
    // A settings file that does not read costs a returning user nothing: the stage is also
    // kept in the data folder, and a signed-in account counts as having finished.
    Preferences& prefs = *parts_.preferences;
    OnboardingLatch::keepMark(prefs);
    const qint64 stage = OnboardingLatch::launchStage(prefs, signedIn);
    DebugLog::shared().record(QStringLiteral("시작 판단: 단계 %1, 로그인 %2%3")
                                  .arg(stage)
                                  .arg(signedIn ? 1 : 0)
                                  .arg(prefs.unreadableAtStart() ? QStringLiteral(", 설정 파일 읽지 못함") : QString()));
    if (OnboardingLatch::needsOnboarding(stage)) {
        // Settled once its window is up (it reads the sound server first).
        const QMetaObject::Connection shown = connect(parts_.onboarding, &OnboardingPresenter::windowsChanged, this,
                                                      &LaunchFlow::settle, Qt::SingleShotConnection);
        auto onboarding = parts_.onboarding->present(startupNotice(prefs, purged, refusal));
        co_await std::move(onboarding);
        if (!alive) co_return;
        disconnect(shown);
        settle();
    } else if (signedIn) {
        parts_.onboarding->presentWhatsNewIfNeeded();
        auto session = beginSignedInSession();
        co_await std::move(session);
        if (alive) settle(); // a sign-in that was insisted on and not given
    } else {
        parts_.signIn->presentWindow(startupNotice(prefs, purged, refusal));
        settle();
    }
}

void LaunchFlow::settle() {
    if (settled_) return;
    settled_ = true;
    emit launchSettled();
}

std::optional<QString> LaunchFlow::startupNotice(const Preferences& prefs, bool purged,
                                                const std::optional<KeychainRefusal>& refusal) {
    if (refusal) return KeychainRefusalText::atStart(*refusal);
    if (purged) return purgedNotice;
    if (OnboardingLatch::needsOnboarding(OnboardingLatch::stage(prefs))) return std::nullopt;
    return signedOutNotice;
}

QCoro::Task<void> LaunchFlow::beginSignedInSession() {
    const LifetimeGuard alive(this);
    auto insist = parts_.signIn->insist();
    const bool signedIn = co_await std::move(insist);
    if (!alive || !signedIn) co_return; // nothing records until a later sign-in
    auto readEmail = parts_.auth->email();
    const std::optional<QString> email = co_await std::move(readEmail);
    if (!alive) co_return;
    emit accountConfirmed(email);
    UsageStats::setEmail(email);

    // Crash leftovers go before the first recorder start, and never again in this process:
    // a later sign-in while recording runs would delete the open chunks.
    const bool first = !startWorkDone_;
    std::optional<QList<ManualSession>> unfinished;
    RecordingCoordinator& coordinator = *parts_.coordinator;
    if (first) {
        startWorkDone_ = true;
        pruneLeftoverChunks();
        // A manual recording may already run (opened before the sign-in): it is no leftover.
        const auto& running = coordinator.manualSession();
        unfinished = coordinator.manualStore().sweepAndFindUnfinished(
            running ? std::optional<QString>(running->id) : std::nullopt, coordinator.finisher());
    }
    coordinator.start();
    ++sessionsStarted_;
    emit recordingStarted();
    settle();
    if (parts_.updater) parts_.updater->recordInstallOutcome();
    UsageStats::start();
    if (first) {
        auto recovery = parts_.recovery->recoverPending();
        co_await std::move(recovery);
        if (!alive) co_return;
        auto offer = parts_.manual->recoverUnfinished(std::move(unfinished));
        co_await std::move(offer);
        if (!alive) co_return;
    }
    emit signedInSessionFinished();
}

void LaunchFlow::pruneLeftoverChunks() {
    // A buffer already running (the onboarding's permissions, a mode change made while
    // signed out) has open chunks that look unfinished: then there is nothing of a crash to
    // tell apart from them.
    if (parts_.coordinator->state().kind() == RecordingCoordinator::State::Kind::recording) return;
    const RingBufferStore::Leftovers leftovers =
        parts_.coordinator->store().pruneUnfinalized(RingBufferStore::streams(), parts_.coordinator->finisher());
    if (leftovers.finished > 0)
        DebugLog::shared().record(QStringLiteral("끝까지 안 써진 청크 ") + QString::number(leftovers.finished) + QStringLiteral("개 복구"));
    if (leftovers.removed > 0)
        DebugLog::shared().record(QStringLiteral("끝까지 안 써진 청크 ") + QString::number(leftovers.removed) + QStringLiteral("개 삭제"));
}

} // namespace vt
