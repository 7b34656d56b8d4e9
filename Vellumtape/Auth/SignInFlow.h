#pragma once

#include "VellumtapeCore/Accounts/CalendarReauthModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vt {

class CalendarReauthWindowController;
class GoogleAuth;
class PrepareModel;
class SignInWindowController;

// The Google sign-in of every route but the onboarding's: the sign-in window of a start
// without an account, the insisting sign-in of a signed-in start (with the retry question),
// the calendar's re-consent, the sign-out, and the refresh token Google refuses. The
// account's state reaches the rest of the program by the signals. Its steps keep the flows'
// lifetime rule (Support/LifetimeGuard.h).
class SignInFlow : public QObject, private CalendarReauthModel::Work {
    Q_OBJECT
public:
    // What the flow asks its owner.
    class Questions {
    public:
        virtual ~Questions() = default;
        // The question after a failed sign-in: true tries again.
        virtual bool askRetry(const QString& message, const QString& informative) = 0;
    };

    static const QString retryMessage;     // "Google 로그인이 필요합니다"
    static const QString retryExplanation; // the question's second paragraph

    // `questions` outlives the flow; none: a modal alert.
    SignInFlow(GoogleAuth& auth, Questions* questions, QObject* parent = nullptr);
    ~SignInFlow() override;

    // The sign-in window of a start (a second call brings it forward).
    void presentWindow(const std::optional<QString>& notice);
    // Asks for a sign-in until one holds: true then; false when the user gave up (the
    // address window's "나중에", the retry question's "나중에"). Each attempt is told by
    // `signInRequired` first.
    QCoro::Task<bool> insist();
    // The calendar's consent asked again; after the sign-in the calendar of the range window
    // `range` (none: no window to read it for) is read again and answers whether the window
    // may close (its failure is what the window shows).
    void presentCalendarReauth(PrepareModel* range);
    QCoro::Task<void> signOut();
    // From now on a refresh token Google refuses is told as `signedOut`.
    void watchSession();

    SignInWindowController* window() const;
    // The address window of a sign-in from the menu or the calendar's re-consent, while shown.
    SignInWindowController* addressWindow() const;

signals:
    // An attempt of `insist` begins: nothing records until it holds.
    void signInRequired();
    // The calendar's re-consent signed in.
    void signedIn(const QString& email);
    // The start's sign-in window signed in (it is gone).
    void windowSignedIn(const QString& email);
    // The start's sign-in window was closed without a sign-in (it is gone).
    void windowDismissed();
    // Signed out, by the user or by Google refusing the stored sign-in.
    void signedOut();

private:
    bool askRetry(const QString& description);
    // The sign-in of a route that has no sign-in window of its own (the item's menu, the
    // calendar's re-consent): when the desktop cannot open the sign-in page, its address
    // shows in a window while the sign-in waits for the redirect, as the sign-in window and
    // the onboarding show it. The e-mail; none when the user gave up in that window. Throws
    // what the sign-in throws.
    QCoro::Task<std::optional<QString>> signInShowingAddress();
    // The calendar's re-consent: the sign-in, then the range window's calendar read again.
    QCoro::Task<bool> reauthorize() override;

    GoogleAuth& auth_;
    Questions* questions_;
    QPointer<PrepareModel> reauthRange_;
    QPointer<SignInWindowController> window_;
    QPointer<SignInWindowController> address_;
    QPointer<CalendarReauthWindowController> calendarReauth_;
};

} // namespace vt
