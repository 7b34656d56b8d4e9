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
    : QObject(parent), window_(std::make_unique<OnboardingWindow>()), onGiveUp_(std::move(onGiveUp)) {
    window_->setWindowTitle(title);
    QVBoxLayout* column = OnboardingStyle::cardColumn(window_.get(), 18);
    OnboardingStyle::addSignInBadge(column, window_.get());
    QLabel* heading = OnboardingStyle::heading(title, window_.get());
    heading->setFixedWidth(380);
    column->addWidget(heading);

    // The same words, address and copy button as the sign-in window's.
    message_ = OnboardingStyle::warningText(message.isEmpty() ? SignInModel::browserFailedText : message, window_.get());
    column->addWidget(message_);
    address_ = new AddressToCopy(window_.get());
    address_->setFixedWidth(380);
    address_->setAddress(address);
    column->addWidget(address_);

    later_ = OnboardingStyle::button(QStringLiteral("나중에"), window_.get());
    later_->setAutoDefault(false);
    auto* waiting = OnboardingStyle::button(SignInModel::waitingTitle, window_.get());
    waiting->setEnabled(false);
    column->addLayout(OnboardingStyle::buttonRow({later_, waiting}));

    QPointer<QWidget> window(window_.get());
    connect(later_, &QPushButton::clicked, window_.get(), [window] {
        if (window) window->close();
    });
    QPointer<SignInAddressWindowController> self(this);
    window_->willClose = [self] {
        if (!self || !self->onGiveUp_) return;
        const auto tell = std::move(self->onGiveUp_);
        self->onGiveUp_ = nullptr; // once
        tell();
    };
    window_->adjustSize();
    OnboardingStyle::centreOnScreen(window_.get());
}

SignInAddressWindowController::~SignInAddressWindowController() {
    if (window_) window_->willClose = nullptr;
}

QWidget* SignInAddressWindowController::window() const { return window_.get(); }

void SignInAddressWindowController::setMessage(const QString& message) {
    message_->setText(message);
    window_->adjustSize();
}

void SignInAddressWindowController::finish() {
    onGiveUp_ = nullptr;
    window_->willClose = nullptr;
    window_->hide();
}

} // namespace vt
