/*
 * Builds a card that shows a sign-in address to open by hand and reports once if the user gives
 * up. The card can go in two ways: the user closes it, which calls `onGiveUp`, or the owner calls
 * finish(), which clears that callback first. The message can be replaced while the card is open.
 */
#include "Onboarding/SignInAddressWindowController.h"

#include "Onboarding/AddressToCopy.h"
#include "Onboarding/OnboardingStyle.h"
#include "Onboarding/SignInModel.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

const QString SignInAddressWindowController::title = QStringLiteral("Google 계정으로 로그인");

SignInAddressWindowController::SignInAddressWindowController(const QString& address, std::function<void()> onGiveUp,
                                                             QObject* parent, const QString& message)
    : QObject(parent), card_(title, 18), onGiveUp_(std::move(onGiveUp)) {
    QWidget* window = card_.window();
    QVBoxLayout* column = card_.column();
    OnboardingStyle::addSignInBadge(column, window);
    QLabel* heading = OnboardingStyle::heading(title, window);
    heading->setFixedWidth(380);
    column->addWidget(heading);

    // The same words, address and copy button as the sign-in window's.
    message_ = OnboardingStyle::warningText(message.isEmpty() ? SignInModel::browserFailedText : message, window);
    // An empty message falls back to the model's text for a browser that failed.
    column->addWidget(message_);
    address_ = new AddressToCopy(window);
    address_->setFixedWidth(380);
    address_->setAddress(address);
    column->addWidget(address_);

    later_ = OnboardingStyle::button(QStringLiteral("나중에"), window);
    later_->setAutoDefault(false);
    auto* waiting = OnboardingStyle::button(SignInModel::waitingTitle, window);
    // Disabled for good: it only shows that the sign-in is still waiting.
    waiting->setEnabled(false);
    column->addLayout(OnboardingStyle::buttonRow({later_, waiting}));

    card_.closeOn(later_);
    QPointer<SignInAddressWindowController> self(this);
    card_.onClose([self] {
        if (!self || !self->onGiveUp_) return;
        // The callback is moved to a local before the call, so it stays valid even if it destroys
        // this controller, and a second close finds nothing to call.
        const auto tell = std::move(self->onGiveUp_);
        self->onGiveUp_ = nullptr; // once
        tell();
    });
    card_.place();
}

SignInAddressWindowController::~SignInAddressWindowController() = default;

QWidget* SignInAddressWindowController::window() const { return card_.window(); }

// A new text can need another height, so the card is fitted again after it.
void SignInAddressWindowController::setMessage(const QString& message) {
    message_->setText(message);
    card_.fit();
}

void SignInAddressWindowController::finish() {
    // Cleared before the dismissal, so that a close hook run by it has nothing to tell.
    onGiveUp_ = nullptr;
    card_.dismiss();
}

} // namespace vt
