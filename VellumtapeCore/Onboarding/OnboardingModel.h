#pragma once

#include "VellumtapeCore/Accounts/SignInAddress.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Session/SampleCoach.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

// The onboarding window's model: the progress, what the pages' buttons ask for (the
// sound-server check, the Google sign-in, the practice, moving between steps, finishing),
// and the closures through which the application delegate does the work outside the
// window. Main thread. The status item's icon image, which only the pictures use, stays
// with the window.
class OnboardingModel : public QObject {
    Q_OBJECT
public:
    struct Permissions {
        bool mic = false;
        bool system = false;
        std::optional<QString> detail;
    };

    static const QString micRefusedText;
    static const QString systemRefusedText;

    // The stage and the chosen mode are stored in prefs, which outlives the model.
    OnboardingModel(Preferences& prefs, OnboardingState state, std::optional<QString> notice, bool reviewing,
                    QObject* parent = nullptr);

    const OnboardingState& state() const { return state_; }
    const std::optional<QString>& permissionMessage() const { return permissionMessage_; }
    const std::optional<QString>& signInMessage() const { return signInMessage_; }
    // The sign-in page's address, while a sign-in waits for it to be opened by hand.
    const std::optional<QString>& signInAddress() const { return signInAddress_; }
    bool busy() const { return busy_; }
    bool iconLocatable() const { return iconLocatable_; }
    void setIconLocatable(bool locatable);
    const std::optional<QString>& notice() const { return notice_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    void setLaunchAtLoginShown(bool on); // the item's state, without switching it
    bool reviewing() const { return reviewing_; }
    bool sampleOpen() const { return sampleOpen_; }
    std::optional<double> practiceCaught() const { return practiceCaught_; }
    // The mode whose practice was gone through while this window showed (an earlier run
    // counts as done but is not this).
    std::optional<RecordingMode> practicedHere() const { return practicedHere_; }

    // Set by the delegate.
    std::function<bool(bool wanted)> applyLaunchAtLogin;
    std::function<QCoro::Task<Permissions>()> requestPermissions;
    // The browser sign-in; told through its argument when the desktop could not open the
    // sign-in page (and it then goes on waiting).
    std::function<QCoro::Task<QString>(SignInAddress browserFailed)> signIn;
    std::function<void(RecordingMode mode, bool requireCoach, std::function<void(bool completed)> done)> showSample;
    // Changes the program's recording mode (stored, applied to the recorder and the
    // presentation); without it the choice is only stored.
    std::function<void(RecordingMode mode)> changeMode;

    bool currentStepAlreadyDone() const;
    std::optional<PracticeStage> practiceStage() const;
    // The footer's primary button.
    QString primaryTitle() const;
    bool primaryEnabled() const;
    void primaryAction();

    void advance();
    void back();
    void finish();
    QCoro::Task<void> requestPermissionsNow();
    QCoro::Task<void> signInNow();
    void presentSample();
    void openSampleNow();
    void practiceSucceeded(double seconds);
    // The mode page's choice: takes effect at once; the sequence follows.
    void chooseMode(RecordingMode mode);
    // The launch-at-login checkbox.
    void setLaunchAtLogin(bool wanted);

signals:
    void changed();
    // The tutorial ended (the window may go with it).
    void finished();
    void practiceStageChanged(std::optional<vt::PracticeStage> stage);
    void signedIn(const QString& email);
    // The sample's windows are open already: they come to the front.
    void sampleFocusRequested();

private:
    void stageChanged();

    Preferences& prefs_;
    OnboardingState state_;
    std::optional<QString> permissionMessage_;
    std::optional<QString> signInMessage_;
    std::optional<QString> signInAddress_;
    bool busy_ = false;
    bool iconLocatable_ = true;
    std::optional<QString> notice_;
    bool launchAtLogin_ = false;
    bool reviewing_ = false;
    bool sampleOpen_ = false;
    std::optional<double> practiceCaught_;
    std::optional<RecordingMode> practicedHere_;
};

} // namespace vt
