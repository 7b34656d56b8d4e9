#pragma once

#include "VellumtapeCore/Accounts/CredentialStore.h"

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vt {

class GoogleAuth;
class Preferences;
class ManualRecordingController;
class OnboardingPresenter;
class RecordingCoordinator;
class SignInFlow;
class StartRecovery;
class StatusItemController;
class UpdateCoordinator;

// The launch decision between the onboarding, the sign-in window and the signed-in start,
// and the signed-in start itself: it insists on a sign-in, then records and, once per
// process, clears what a crash left and recovers interrupted work. Nothing records before
// a Google sign-in. Its steps keep the flows' lifetime rule (Support/LifetimeGuard.h).
class LaunchFlow : public QObject {
    Q_OBJECT
public:
    struct Parts {
        GoogleAuth* auth = nullptr;
        Preferences* preferences = nullptr;
        RecordingCoordinator* coordinator = nullptr;
        SignInFlow* signIn = nullptr;
        OnboardingPresenter* onboarding = nullptr;
        StatusItemController* item = nullptr;
        StartRecovery* recovery = nullptr;
        ManualRecordingController* manual = nullptr;
        UpdateCoordinator* updater = nullptr; // none: no install outcome to record
    };

    static const QString purgedNotice;
    static const QString signedOutNotice;

    explicit LaunchFlow(Parts parts, QObject* parent = nullptr);

    // The launch decision.
    QCoro::Task<void> launch();
    // The signed-in start.
    QCoro::Task<void> beginSignedInSession();
    // The notice above the start's sign-in (none: the onboarding says its own).
    static std::optional<QString> startupNotice(const Preferences& prefs, bool purged,
                                                const std::optional<KeychainRefusal>& refusal);
    // Chunks a crash left unfinished in the buffer, finished or removed; only before the
    // buffer records (open chunks look the same).
    void pruneLeftoverChunks();

    // The start work that runs once per process (crash leftovers, manual sweep, recovery).
    bool startWorkDone() const { return startWorkDone_; }
    // Signed-in sessions that reached the recorder start.
    int sessionsStarted() const { return sessionsStarted_; }

signals:
    // The signed-in start's sign-in holds, for this account (none: its address is unknown).
    void accountConfirmed(const std::optional<QString>& email);
    // The recorders started for a signed-in session: the recording mode is presented.
    void recordingStarted();
    // A signed-in start has run to its end (after the recovery when it ran).
    void signedInSessionFinished();
    // Once per process: the launch has put up what it shows first (the onboarding, the
    // sign-in window, or the recording of a signed-in start), so the program takes commands.
    void launchSettled();

private:
    void settle();

    Parts parts_;
    bool settled_ = false;
    bool startWorkDone_ = false;
    int sessionsStarted_ = 0;
};

} // namespace vt
