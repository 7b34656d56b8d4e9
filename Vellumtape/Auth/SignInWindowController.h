#pragma once

#include "Vellumtape/Onboarding/CardWindow.h"
#include "VellumtapeCore/Accounts/SignInModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vt {

class AddressToCopy;

// The sign-in window, in one of two modes.
// `signIn`: asks a returning user to sign in with Google again and runs the sign-in it is
// given; success hides it and hands the e-mail on, "나중에" or a close before that (while
// the sign-in waits for the browser too, which then stops) tells `onDismiss` once.
// `address`: for a sign-in started where no sign-in window is open (the item's menu, the
// calendar's re-consent) when the desktop could not open the sign-in page, or took it and
// no redirect came a few seconds on: what happened, the page's address to copy, and
// "나중에". The sign-in goes on waiting for the address to be opened by hand; "나중에" or
// a close gives it up. The owner closes it with finish() when the sign-in ends.
class SignInWindowController : public QObject {
    Q_OBJECT
public:
    enum class Mode { signIn, address };

    static const QString title;        // "다시 로그인"
    static const QString headingText;  // "다시 로그인해 주세요"
    static const QString addressTitle; // "Google 계정으로 로그인", the address mode's title and heading

    SignInWindowController(std::optional<QString> notice, SignInModel::SignIn signIn, QObject* parent = nullptr);
    // The address mode, for a sign-in run elsewhere that offers its page's `address`; giving
    // it up cancels `giveUp`. A later offer goes to model()->offerAddress().
    SignInWindowController(const QUrl& address, SignInAddress::Why why, CancelSource giveUp,
                           QObject* parent = nullptr);
    ~SignInWindowController() override;

    Mode mode() const { return mode_; }
    QWidget* window() const;
    SignInModel* model() const { return model_; }
    bool finished() const { return finished_; }
    QPushButton* laterButton() const { return later_; }
    // The sign-in button; in the address mode the disabled "로그인 기다리는 중…".
    QPushButton* signInButton() const { return signIn_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* noticeLabel() const { return notice_; }
    AddressToCopy* addressToCopy() const { return address_; }

    // The address mode's sign-in ended: the window goes without giving it up.
    void finish();

signals:
    // The sign-in succeeded; the window is going.
    void signedIn(const QString& email);
    // The window was closed, or "나중에" pressed, before a sign-in succeeded (once).
    void dismissed();

private:
    void build();
    void sync();
    void windowWillClose();

    Mode mode_;
    SignInModel* model_;
    CardWindow card_;
    bool finished_ = false;
    bool dismissed_ = false;
    QLabel* notice_ = nullptr;
    QLabel* message_ = nullptr;
    AddressToCopy* address_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* signIn_ = nullptr;
};

} // namespace vt
