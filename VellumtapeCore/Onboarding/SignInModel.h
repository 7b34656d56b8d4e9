#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "Support/CancelToken.h"

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vt {

// The sign-in window's state: the notice it was opened with, whether the browser sign-in
// runs, and the last failure's text. At most one sign-in runs at a time; it can be given
// up while it waits, and it is when the model goes.
class SignInModel : public QObject {
    Q_OBJECT
public:
    // The browser sign-in: the signed-in e-mail, or it throws; it stops when the token
    // is cancelled.
    using SignIn = std::function<QCoro::Task<QString>(CancelToken)>;

    SignInModel(std::optional<QString> notice, SignIn signIn, QObject* parent = nullptr);
    ~SignInModel() override;

    const std::optional<QString>& notice() const { return notice_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    std::function<void(const QString& email)> onSignedIn;

    // The sign-in button and Return: does nothing while a sign-in runs.
    void signInNow();
    // Gives up the running sign-in (its port closes); nothing when none runs.
    void cancel();

signals:
    void changed();

private:
    static QCoro::Task<void> run(QPointer<SignInModel> self);

    std::optional<QString> notice_;
    SignIn signIn_;
    CancelSource attempt_;
    bool busy_ = false;
    std::optional<QString> message_;
};

} // namespace vt
