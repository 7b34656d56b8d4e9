/*
 * Runs the sign-in as a coroutine that holds the model only weakly, and publishes the new state
 * before it hands over the e-mail.
 */
#include "Onboarding/SignInModel.h"

#include <QPointer>

namespace vt {

SignInModel::SignInModel(std::optional<QString> notice, SignIn signIn, QObject* parent)
    : QObject(parent), notice_(std::move(notice)), signIn_(std::move(signIn)) {}

void SignInModel::signInNow() {
    if (busy_) return;
    busy_ = true;
    message_.reset();
    emit changed();
    run(QPointer<SignInModel>(this));
}

QCoro::Task<void> SignInModel::run(QPointer<SignInModel> self) {
    // Copied into the coroutine's frame, so the callable survives the model going away during the
    // wait.
    SignIn signIn = self->signIn_;
    std::optional<QString> email;
    QString failure;
    try {
        auto attempt = signIn();
        email = co_await std::move(attempt);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what()); // our errors carry their Korean text here
    }
    if (!self) co_return;
    self->busy_ = false;
    if (!email) self->message_ = failure;
    emit self->changed();
    // Tested again because a receiver of changed may have deleted the model.
    if (email && self->onSignedIn) self->onSignedIn(*email);
}

} // namespace vt
