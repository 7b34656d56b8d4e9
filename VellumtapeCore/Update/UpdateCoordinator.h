#pragma once

#include "VellumtapeCore/Update/ReleaseInfoFetching.h"
#include "VellumtapeCore/Update/RestartWork.h"
#include "VellumtapeCore/Update/UpdateInstallError.h"
#include "VellumtapeCore/Update/UpdateInstaller.h"
#include "VellumtapeCore/Update/UpdateStatus.h"
#include "VellumtapeCore/Usage/UsageEvent.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class Preferences;

// The self-update's one long-lived object (main thread): checks the release server 10 s
// after start and then hourly, keeps the status the status item shows, installs newer
// releases when the user allows it, waits while restarting would lose the user's work,
// hands over to the updater script, and at the next start reports what became of it.
class UpdateCoordinator : public QObject {
    Q_OBJECT
public:
    static constexpr const char* autoInstallKey = "update.autoInstall";
    static constexpr const char* lastNotifiedTagKey = "update.lastNotifiedTag";
    static constexpr const char* installingFromKey = "update.installingFrom";
    static constexpr const char* deferredUpdateTagKey = "stats.deferredUpdateTag";

    struct Timing {
        int firstCheckMs = 10000;
        int checkIntervalMs = 3600000;
        int freeMomentMs = 30000;
    };
    struct StagedScript {
        QString tag;
        QString path;
    };
    struct InstallOutcome {
        UsageEventKind kind;
        UsageAttrs attrs;
    };

    // `prefs`: where the switch, the notified and deferred tags and the install under way are kept.
    explicit UpdateCoordinator(Preferences& prefs,
                               std::shared_ptr<UpdateInstaller> installer = std::make_shared<UpdateInstaller>(),
                               QObject* parent = nullptr);
    ~UpdateCoordinator() override;

    // What a restart would lose, handed in by the owner before `start()`; none: nothing.
    void setRestartWork(std::shared_ptr<const RestartWork> work);

    // Where a check asks for the latest release (tests point it at their own servers).
    class ReleaseSource {
    public:
        virtual ~ReleaseSource() = default;
        // A fetcher for one check; none: the check finds no release.
        virtual std::shared_ptr<const ReleaseInfoFetching> releaseFetcher() const = 0;
    };
    // `source` outlives the coordinator; none: the build's release server.
    void setReleaseSource(const ReleaseSource* source) { releaseSource_ = source; }
    Timing timing;

    void start();
    void recordInstallOutcome();
    void check(bool userInitiated);
    void install(bool userInitiated);
    bool autoInstallEnabled() const;
    const UpdateStatus& status() const { return status_; }
    std::optional<QString> deferredTag() const { return deferredTag_; }
    std::optional<StagedScript> stagedScript() const { return stagedScript_; }
    std::optional<InstallOutcome> installOutcome() const { return installOutcome_; }
    bool isWatchingForFreeMoment() const { return deferredWatch_ != nullptr; }
    bool isTimerRunning() const { return timer_ != nullptr; }
    const UpdateInstaller& installer() const { return *installer_; }
    bool isBusy() const;

    // A read token and a signing key are both built in, and the app runs from its own
    // installed folder: the app can install by itself. Otherwise the browser route.
    bool hasInstallMeans() const;
    static QString currentVersion();
    static QString developmentNotice();

    // One round of the free-moment watch (public for the tests).
    void resumeIfFree();

signals:
    void statusChanged();
    // A check or an installation the user asked for ended with this status.
    void userInitiatedResult(const vt::UpdateStatus& status);
    // The release page is to open in the browser (no means to install in-process).
    void openURLRequested(const QUrl& url);
    // The updater script takes over next: what is recorded goes to disk now.
    void willRestart();
    // A usage event of the update (none in a development build).
    void usageRecorded(vt::UsageEventKind kind, const vt::UsageAttrs& attrs);

private:
    Preferences& prefs_;
    void setStatus(UpdateStatus status);
    void report(bool userInitiated);
    QCoro::Task<void> askLatest(std::shared_ptr<const ReleaseInfoFetching> fetcher, QString version, bool userInitiated);
    QCoro::Task<void> stage(std::shared_ptr<UpdateInstaller> installer, UpdateInfo info);
    void finishCheck(const std::optional<QString>& tag, const QString& error, const QString& version,
                     bool userInitiated);
    struct InstallFailure {
        QString error; // for the log
        std::optional<UpdateInstallErrorCode> code;
        QString problem; // what the user is told
        QString hint;    // what the user can do about it
    };
    void finishInstall(const std::optional<QString>& script, const InstallFailure& failure, const UpdateInfo& info);
    void postpone(const QString& tag);
    void watchForFreeMoment();
    void launch(const QString& script, const UpdateInfo& info);
    void record(UsageEventKind kind, const UsageAttrs& attrs);
    std::optional<QString> missingInstallMeans() const;

    // Why the last install of a tag failed (a full disk, a cut download, a swap that put the
    // old program back): the status of that tag says it until the next try.
    struct InstallProblem {
        QString tag; // empty: the swap of the last run, whichever tag it was
        QString text;
        QString hint;
    };
    std::optional<InstallProblem> installProblem_;
    std::optional<QString> deferredTag_;
    std::optional<StagedScript> stagedScript_;
    bool installUserInitiated_ = false;
    QTimer* deferredWatch_ = nullptr;
    std::optional<InstallOutcome> installOutcome_;
    UpdateStatus status_;
    QTimer* timer_ = nullptr;
    std::shared_ptr<UpdateInstaller> installer_;
    const ReleaseSource* releaseSource_ = nullptr;
    std::shared_ptr<const RestartWork> restartWork_;
};

} // namespace vt
