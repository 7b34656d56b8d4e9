/*
 * Drives the self-update from the release check to the restart. start() settles what the last run
 * left behind and begins the timer, whose check() asks a release source through askLatest and
 * hands the answer to finishCheck. A newer tag then goes from install() through stage and
 * finishInstall to launch. status_ steers these steps: check() does not overlap a running check or
 * install, and install() acts only on an available release. While restartWork_ reports work that
 * would be lost, the release waits until resumeIfFree finds a free moment.
 */
#include "VellumtapeCore/Update/UpdateCoordinator.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Update/GiteaUpdateConfig.h"
#include "VellumtapeCore/Update/UpdateCheckError.h"
#include "VellumtapeCore/Update/UpdateInstallError.h"
#include "VellumtapeCore/Update/UpdateVerdict.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QPointer>

namespace vt {

UpdateCoordinator::UpdateCoordinator(Preferences& prefs, std::shared_ptr<UpdateInstaller> installer, QObject* parent)
    : QObject(parent), prefs_(prefs), installer_(std::move(installer)) {}

UpdateCoordinator::~UpdateCoordinator() = default;

QString UpdateCoordinator::currentVersion() { return Config::versionOrDev(); }

QString UpdateCoordinator::developmentNotice() {
    return QStringLiteral("버전이 없는 개발 빌드는 업데이트를 확인하지 않습니다.");
}

// Nothing means that an install can go ahead; otherwise the text is the reason, which install()
// writes to the log.
std::optional<QString> UpdateCoordinator::missingInstallMeans() const {
    if (!GiteaUpdateConfig::readToken() || !GiteaUpdateConfig::publicKey())
        return QStringLiteral("릴리스 읽기 토큰이나 서명 공개 키가 없는 빌드");
    // An installed folder that is not ours alone (a shared prefix such as ~/.local) is
    // never replaced: the release goes the browser way like in a build without one.
    return installer_->ownInstalledFolderRefusal();
}

void UpdateCoordinator::setRestartWork(std::shared_ptr<const RestartWork> work) { restartWork_ = std::move(work); }

// Without a RestartWork set, the program counts as free and an update is not held back.
bool UpdateCoordinator::isBusy() const { return restartWork_ && restartWork_->wouldLoseWork(); }

bool UpdateCoordinator::hasInstallMeans() const { return !missingInstallMeans(); }

bool UpdateCoordinator::autoInstallEnabled() const {
    return prefs_.boolOr(QLatin1String(autoInstallKey), true);
}

void UpdateCoordinator::setStatus(UpdateStatus status) {
    status_ = std::move(status);
    emit statusChanged();
}

// Passes on the status as it stands, so callers set the new status first. Results of timed checks
// stay silent.
void UpdateCoordinator::report(bool userInitiated) {
    if (userInitiated) emit userInitiatedResult(status_);
}

// Development builds emit no usage events.
void UpdateCoordinator::record(UsageEventKind kind, const UsageAttrs& attrs) {
    if (currentVersion() == QLatin1String("dev")) return;
    emit usageRecorded(kind, attrs);
}

void UpdateCoordinator::start() {
    const QString version = currentVersion();
    // A swap that was cut short is put right before anything else (its log goes below).
    installer_->recoverInterruptedSwap();
    const auto failure = UpdateInstaller::consumeFailureLog();
    if (failure) {
        QString text = *failure;
        text.replace(QLatin1Char('\n'), QStringLiteral(" · "));
        setStatus(UpdateStatus::unavailable(QStringLiteral("지난 업데이트가 실패했습니다 — ") + text));
        // The first check replaces this status: a newer release it finds still says that the
        // last try failed, what became of the program and why (the folder and the time are
        // left to the log), until the next install.
        QStringList summary;
        for (const QString& line : failure->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QStringLiteral("대상: ")) && !line.startsWith(QStringLiteral("시각: ")))
                summary << line.trimmed();
        installProblem_ =
            InstallProblem{QString(), QStringLiteral("지난 업데이트가 실패했습니다 — ") + summary.join(QStringLiteral(" · ")),
                           QStringLiteral("다시 설치하면 처음부터 다시 내려받습니다.")};
    }
    Preferences& prefs = prefs_;
    // launch() stored this version just before the last restart. If it was "1.4" and this run is
    // still "1.4", or a failure log exists, the install failed; if this run is "1.5", it worked.
    // The key is removed at once so that the next start does not count the same install again. The
    // outcome waits in installOutcome_ until recordInstallOutcome is called.
    if (const auto from = prefs.stringValue(QLatin1String(installingFromKey))) {
        prefs.remove(QLatin1String(installingFromKey), Preferences::Change::housekeeping);
        if (failure || *from == version)
            installOutcome_ = InstallOutcome{UsageEventKind::updateFailed,
                                             {{QStringLiteral("stage"), QStringLiteral("install")},
                                              {QStringLiteral("from"), *from}}};
        else
            installOutcome_ = InstallOutcome{UsageEventKind::updateInstalled,
                                             {{QStringLiteral("from"), *from}, {QStringLiteral("to"), version}}};
    }
    // A second start() ends here, so there is one timer and the work folders of a running download
    // are not swept away.
    if (timer_) return;
    // No download of this process has begun yet: any work folder is a leftover.
    installer_->sweepAbandonedWorkFolders();
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(timing.firstCheckMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The first timeout comes after firstCheckMs; from then on the timer runs at the
        // longer-term checkIntervalMs.
        timer_->setInterval(timing.checkIntervalMs);
        check(false);
    });
    timer_->start();
}

void UpdateCoordinator::recordInstallOutcome() {
    if (!installOutcome_) return;
    // Copied out and cleared before the signal goes out, so an outcome is recorded once even if a
    // slot calls back in here.
    const InstallOutcome outcome = *installOutcome_;
    installOutcome_.reset();
    record(outcome.kind, outcome.attrs);
}

void UpdateCoordinator::check(bool userInitiated) {
    const QString version = currentVersion();
    if (version == QLatin1String("dev")) {
        setStatus(UpdateStatus::unavailable(developmentNotice()));
        report(userInitiated);
        return;
    }
    // No second request starts beside a running check or install; a user who asks meanwhile hears
    // the current status.
    if (status_.kind == UpdateStatus::Kind::installing || status_.kind == UpdateStatus::Kind::checking) {
        report(userInitiated);
        return;
    }
    setStatus(UpdateStatus::checking());
    std::shared_ptr<const ReleaseInfoFetching> fetcher =
        releaseSource_ ? releaseSource_->releaseFetcher() : GiteaUpdateConfig::releaseFetcher();
    askLatest(std::move(fetcher), version, userInitiated);
}

// The parameters are taken by value because the coroutine outlives the call. Its frame holds the
// shared pointer, which keeps the source alive as long as the task needs it.
QCoro::Task<void> UpdateCoordinator::askLatest(std::shared_ptr<const ReleaseInfoFetching> fetcher, QString version,
                                               bool userInitiated) {
    const LifetimeGuard alive(this);
    std::optional<QString> tag;
    QString error;
    // A failure becomes text, so that finishCheck still runs and moves the status on. Left at
    // checking, it would make check() turn away each later call.
    try {
        if (!fetcher) throw UpdateCheckError::noUpdateSource();
        auto asking = fetcher->latestReleaseTag();
        tag = co_await std::move(asking);
    } catch (const Error& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The coordinator may have been destroyed during the wait, so no member may be touched before
    // this test.
    if (!alive) co_return;
    finishCheck(tag, error, version, userInitiated);
}

void UpdateCoordinator::finishCheck(const std::optional<QString>& tag, const QString& error, const QString& version,
                                    bool userInitiated) {
    if (!tag) {
        DebugLog::shared().record(error);
        setStatus(UpdateStatus::unavailable(error));
        report(userInitiated);
        return;
    }
    const bool newer = UpdateVerdict::isNewer(*tag, version);
    DebugLog::shared().record(QStringLiteral("업데이트 확인: 현재 ") + version + QStringLiteral(", 최신 ") + *tag +
                              QStringLiteral(", 새 버전=") + (newer ? QStringLiteral("true") : QStringLiteral("false")));
    if (!newer) {
        // A source whose newest tag is older than the running version is reported as a problem of
        // the source, not as being up to date.
        if (UpdateVerdict::isStaleSource(*tag, version))
            setStatus(UpdateStatus::unavailable(QStringLiteral("업데이트 소스가 현재(") + version +
                                                QStringLiteral(")보다 낡은 ") + *tag +
                                                QStringLiteral("만 보고합니다 — 릴리스 소스 점검 필요")));
        else
            setStatus(UpdateStatus::upToDate(*tag));
        report(userInitiated);
        return;
    }
    // A failed swap's problem (no tag) goes with whichever newer release the check finds.
    const bool failedBefore = installProblem_ && (installProblem_->tag.isEmpty() || installProblem_->tag == *tag);
    setStatus(UpdateStatus::available({version, *tag, true}, failedBefore ? installProblem_->text : QString(),
                                      failedBefore ? installProblem_->hint : QString()));
    // A check by the user ends with the report. It does not mark the tag as notified, so a later
    // timed check can still install it.
    if (userInitiated) {
        report(true);
        return;
    }
    // Postponing returns before the tag is noted below, so the note does not keep a later timed
    // check from installing it.
    if (!installUserInitiated_ && isBusy()) {
        postpone(*tag);
        return;
    }
    deferredTag_.reset();
    Preferences& prefs = prefs_;
    if (prefs.stringValue(QLatin1String(lastNotifiedTagKey)) == *tag) return;
    // Noted before the install begins: if that fails, timed checks do not download the same
    // release over and over while it stays the newest. The user can still start it by hand.
    prefs.set(QLatin1String(lastNotifiedTagKey), *tag, Preferences::Change::housekeeping);
    if (autoInstallEnabled() && hasInstallMeans()) install(false);
}

void UpdateCoordinator::install(bool userInitiated) {
    if (status_.kind != UpdateStatus::Kind::available) return;
    const UpdateInfo info = status_.info;
    // The result arrives long after this call returns; finishInstall reads this to decide whether
    // to report it to the user.
    installUserInitiated_ = userInitiated;
    if (const auto missing = missingInstallMeans()) {
        DebugLog::shared().record(QStringLiteral("자동 설치를 하지 않음: ") + *missing);
        emit openURLRequested(Config::releasesPageSignInURL());
        setStatus(UpdateStatus::unavailable(
            QStringLiteral("자동 설치 수단이 없습니다 — 브라우저에서 tar.xz를 받아 교체해주세요.")));
        return;
    }
    installProblem_.reset();
    setStatus(UpdateStatus::installing(info.latestTag));
    stage(installer_, info);
}

QCoro::Task<void> UpdateCoordinator::stage(std::shared_ptr<UpdateInstaller> installer, UpdateInfo info) {
    const LifetimeGuard alive(this);
    InstallFailure failure;
    std::optional<QString> script;
    try {
        // The menu follows the archive's download by the percent; what comes after (the
        // check, the unpacking) shows as the install again.
        const QPointer<UpdateCoordinator> self(this);
        // The callback holds a QPointer because it may run after the coordinator is gone, and it
        // checks the status so that late progress does not overwrite a newer state.
        auto progress = [self, tag = info.latestTag](qint64 received, qint64 total) {
            if (!self || self->status_.kind != UpdateStatus::Kind::installing || total <= 0) return;
            // 50 of 200 bytes give 25; a finished download gives -1, no percent. Comparing with
            // the last value limits status changes to one per percent step.
            const int percent = received >= total ? -1 : int(received * 100 / total);
            if (percent != self->status_.percent) self->setStatus(UpdateStatus::installing(tag, percent));
        };
        auto staging = installer->downloadAndStage(info.latestTag, std::move(progress));
        script = co_await std::move(staging);
    } catch (const UpdateInstallError& e) {
        failure.error = e.message();
        failure.code = e.code();
        failure.problem = e.detail().isEmpty() ? e.message() : e.detail();
        failure.hint = e.code() == UpdateInstallErrorCode::diskFull
                           ? QStringLiteral("공간을 비운 뒤 다시 설치하세요.")
                           : QStringLiteral("다시 설치하면 처음부터 다시 내려받습니다.");
    } catch (const Error& e) {
        failure.error = e.message();
    } catch (const std::exception& e) {
        failure.error = QString::fromUtf8(e.what());
    }
    if (failure.problem.isEmpty()) {
        // The release's answer, or whatever else stopped it: the user hears it all the same.
        failure.problem = failure.error;
        failure.hint = QStringLiteral("다시 설치하면 처음부터 다시 내려받습니다.");
    }
    if (!alive) co_return;
    finishInstall(script, failure, info);
}

void UpdateCoordinator::finishInstall(const std::optional<QString>& script, const InstallFailure& failure,
                                      const UpdateInfo& info) {
    if (script) {
        // Asked again because the user may have begun something during the download. The staged
        // script is kept, so resumeIfFree can go on without another download.
        if (isBusy()) {
            stagedScript_ = StagedScript{info.latestTag, *script};
            setStatus(UpdateStatus::available(info));
            postpone(info.latestTag);
            return;
        }
        launch(*script, info);
        return;
    }
    DebugLog::shared().record(QStringLiteral("업데이트 설치 준비 실패: ") + failure.error);
    // A failed verification makes the release unavailable instead of offering it again with a
    // hint, and leaves installProblem_ empty.
    if (failure.code == UpdateInstallErrorCode::verifyFailed) {
        setStatus(UpdateStatus::unavailable(QStringLiteral("업데이트 검증 실패 — 서명이 맞지 않아 설치하지 않았습니다")));
        record(UsageEventKind::updateFailed, {{QStringLiteral("stage"), QStringLiteral("verify")},
                                              {QStringLiteral("to"), info.latestTag}});
        report(installUserInitiated_);
        return;
    }
    // Why the install stopped (a full disk, a download cut off): the menu says it until the
    // next try, and a user who asked for the install hears it at once, in the dialog that
    // lets them try again.
    installProblem_ = InstallProblem{info.latestTag, failure.problem, failure.hint};
    setStatus(UpdateStatus::available(info, failure.problem, failure.hint));
    record(UsageEventKind::updateFailed, {{QStringLiteral("stage"), QStringLiteral("download")},
                                          {QStringLiteral("to"), info.latestTag}});
    report(installUserInitiated_);
}

void UpdateCoordinator::postpone(const QString& tag) {
    deferredTag_ = tag;
    DebugLog::shared().record(QStringLiteral("업데이트 ") + tag + QStringLiteral(" 설치를 미룸 — 작업 중"));
    Preferences& prefs = prefs_;
    // The tag is remembered in the preferences, so a release put off many times, even across
    // restarts, counts as one deferral.
    if (prefs.stringValue(QLatin1String(deferredUpdateTagKey)) != tag) {
        prefs.set(QLatin1String(deferredUpdateTagKey), tag, Preferences::Change::housekeeping);
        record(UsageEventKind::updateDeferred, {{QStringLiteral("to"), tag}});
    }
    watchForFreeMoment();
}

void UpdateCoordinator::watchForFreeMoment() {
    if (deferredWatch_) return;
    deferredWatch_ = new QTimer(this);
    deferredWatch_->setTimerType(Qt::PreciseTimer);
    deferredWatch_->setInterval(timing.freeMomentMs);
    connect(deferredWatch_, &QTimer::timeout, this, &UpdateCoordinator::resumeIfFree);
    deferredWatch_->start();
}

void UpdateCoordinator::resumeIfFree() {
    if (isBusy()) return;
    if (deferredWatch_) {
        deferredWatch_->stop();
        // This runs inside the timer's own timeout signal, so the timer is deleted later, from the
        // event loop. Clearing the pointer lets watchForFreeMoment make a new one.
        deferredWatch_->deleteLater();
        deferredWatch_ = nullptr;
    }
    if (!autoInstallEnabled()) return;
    deferredTag_.reset();
    if (stagedScript_) {
        // A copy, because launch() takes the path by reference and the reset below destroys the
        // original.
        const StagedScript staged = *stagedScript_;
        stagedScript_.reset();
        DebugLog::shared().record(QStringLiteral("미룬 업데이트 ") + staged.tag + QStringLiteral(" 설치를 이어서 한다"));
        // A check made in the meantime may have changed the status; the info is then rebuilt from
        // the staged tag.
        const UpdateInfo info = status_.kind == UpdateStatus::Kind::available
                                    ? status_.info
                                    : UpdateInfo{currentVersion(), staged.tag, true};
        setStatus(UpdateStatus::installing(staged.tag));
        launch(staged.path, info);
        return;
    }
    if (status_.kind == UpdateStatus::Kind::available && hasInstallMeans()) {
        DebugLog::shared().record(QStringLiteral("미룬 업데이트 설치를 이어서 한다 — 다시 내려받는다"));
        install(false);
    }
}

void UpdateCoordinator::launch(const QString& script, const UpdateInfo& info) {
    const QString version = currentVersion();
    Preferences& prefs = prefs_;
    // Written before the updater starts, since this process may not get another chance: the next
    // start() compares it with its own version.
    prefs.set(QLatin1String(installingFromKey), version, Preferences::Change::housekeeping);
    emit willRestart();
    if (installer_->launchAndTerminate(script)) return;
    // The updater did not start: the app stays, keeps recording, and the release can be
    // tried again from the menu.
    DebugLog::shared().record(QStringLiteral("업데이트 스크립트를 시작하지 못해 앱을 계속 실행한다"));
    // The failure is recorded right here. If the key stayed, the next start would find its own
    // version in it and count the same failure twice.
    prefs.remove(QLatin1String(installingFromKey), Preferences::Change::housekeeping);
    record(UsageEventKind::updateFailed, {{QStringLiteral("stage"), QStringLiteral("install")},
                                          {QStringLiteral("from"), version}});
    setStatus(UpdateStatus::available(info));
}

} // namespace vt
