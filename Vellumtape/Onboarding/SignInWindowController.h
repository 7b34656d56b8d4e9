#pragma once

#include "Onboarding/CardWindow.h"
#include "Onboarding/SignInModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vt {

class AddressToCopy;

// The window that asks a returning user to sign in with Google again. It runs the sign-in
// it is given; success hides it and hands the e-mail on, "나중에" or a close before that
// (while the sign-in waits for the browser too, which then stops) tells `onDismiss` once.
class SignInWindowController : public QObject {
    Q_OBJECT
public:
    static const QString title;         // "다시 로그인"
    static const QString headingText;   // "다시 로그인해 주세요"

    SignInWindowController(std::optional<QString> notice, SignInModel::SignIn signIn,
                           std::function<void(const QString&)> onSignedIn, std::function<void()> onDismiss,
                           QObject* parent = nullptr);
    ~SignInWindowController() override;

    QWidget* window() const;
    SignInModel* model() const { return model_; }
    bool finished() const { return finished_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* signInButton() const { return signIn_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* noticeLabel() const { return notice_; }
    AddressToCopy* addressToCopy() const { return address_; }

private:
    void sync();
    void windowWillClose();

    SignInModel* model_;
    CardWindow card_;
    std::function<void(const QString&)> onSignedIn_;
    std::function<void()> onDismiss_;
    bool finished_ = false;
    QLabel* notice_ = nullptr;
    QLabel* message_ = nullptr;
    AddressToCopy* address_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* signIn_ = nullptr;
};

} // namespace vt
