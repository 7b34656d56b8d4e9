#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "VellumtapeCore/Accounts/SignInAddress.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

// The sign-in window's state: the notice it was opened with, whether the browser sign-in
// runs, and the last failure's text. At most one sign-in runs at a time; it can be given
// up while it waits, and it is when the model goes. A model can also follow a sign-in run
// elsewhere that offers its page's address: it waits with that address from the start, and
// gives that sign-in up only when told to.
class SignInModel : public QObject {
    Q_OBJECT
public:
    // Told the sign-in page's address to show (the desktop could not open it, or no
    // redirect came a few seconds after it took it); the sign-in goes on waiting for the
    // address to be opened by hand.
    using BrowserFailed = SignInAddress;
    // The browser sign-in: the signed-in e-mail, or it throws; it stops when the token
    // is cancelled.
    using SignIn = std::function<QCoro::Task<QString>(CancelToken, BrowserFailed)>;

    // What the window says when the desktop could not open the sign-in page.
    static const QString browserFailedText;
    // What it says when the desktop took the page but no redirect came a few seconds on.
    static const QString noRedirectYetText;
    // The text for an offer of the address.
    static const QString& addressText(SignInAddress::Why why);
    // The sign-in button's titles: idle, waiting for the browser, and waiting for the
    // address the desktop could not open to be opened by hand.
    static const QString signInTitle;
    static const QString busyTitle;
    static const QString waitingTitle;

    SignInModel(std::optional<QString> notice, SignIn signIn, QObject* parent = nullptr);
    // A sign-in run elsewhere (the item's menu, the calendar's re-consent) that offers its
    // page's address: busy and showing it from the start; cancel() gives it up through
    // `giveUp`. It runs no sign-in of its own.
    SignInModel(const QUrl& address, SignInAddress::Why why, CancelSource giveUp, QObject* parent = nullptr);
    ~SignInModel() override;

    const std::optional<QString>& notice() const { return notice_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    // The sign-in page's address, while a sign-in waits for it to be opened by hand.
    const std::optional<QString>& address() const { return address_; }
    QString buttonTitle() const;

    // The sign-in button and Return: does nothing while a sign-in runs.
    void signInNow();
    // Gives up the running sign-in (its port closes); nothing when none runs.
    void cancel();
    // The running sign-in offers its page's address, and why; nothing once it has ended.
    void offerAddress(const QUrl& address, SignInAddress::Why why);

signals:
    void changed();
    // The sign-in succeeded (after `changed`).
    void signedIn(const QString& email);

private:
    QCoro::Task<void> run();

    std::optional<QString> notice_;
    SignIn signIn_;
    CancelSource attempt_;
    bool busy_ = false;
    std::optional<QString> message_;
    std::optional<QString> address_;
};

} // namespace vt
