#pragma once

#include "VellumtapeCore/Accounts/SignInAddress.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Session/SampleCoach.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <optional>

namespace vt {

// The onboarding window's model: the progress, what the pages' buttons ask for (the
// sound-server check, the Google sign-in, the practice, moving between steps, finishing),
// the delegate through which the application does the work outside the window, and the
// signals by which it is told what to open or change. Main thread. The status item's icon
// image, which only the pictures use, stays with the window.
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

    // The work the pages ask of the program, answered by the one who opened the window.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Switches launch at login; answers the state it has now.
        virtual bool applyLaunchAtLogin(bool wanted) = 0;
        virtual QCoro::Task<Permissions> requestPermissions() = 0;
        // The browser sign-in; told through its argument when the desktop could not open
        // the sign-in page (and it then goes on waiting).
        virtual QCoro::Task<QString> signIn(SignInAddress browserFailed) = 0;
    };

    // None (a test of the pages alone): the check finds nothing, the sign-in fails, the
    // launch-at-login item keeps its state, and a chosen mode is only stored. The delegate
    // outlives the model.
    void setDelegate(Delegate* delegate) { delegate_ = delegate; }
    Delegate* delegate() const { return delegate_; }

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
    // How the practice that `sampleRequested` opened ended: true when it went through.
    void sampleEnded(bool completed);

signals:
    void changed();
    // The tutorial ended (the window may go with it).
    void finished();
    void practiceStageChanged(std::optional<vt::PracticeStage> stage);
    void signedIn(const QString& email);
    // The sample's windows are open already: they come to the front.
    void sampleFocusRequested();
    // The practice over the sample opens; its end comes back through `sampleEnded`.
    void sampleRequested(vt::RecordingMode mode, bool requireCoach);
    // The mode page's choice, for the delegate's side to change the program's recording
    // mode (stored, applied to the recorder and the presentation).
    void modeChosen(vt::RecordingMode mode);

private:
    void stageChanged();

    Preferences& prefs_;
    Delegate* delegate_ = nullptr;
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
    RecordingMode sampleMode_ = RecordingMode::always; // the mode of the open practice
    std::optional<double> practiceCaught_;
    std::optional<RecordingMode> practicedHere_;
};

} // namespace vt
