/*
 * Shows the window for signing in again and keeps it in step with a SignInModel that runs the
 * sign-in. The sign-in button starts the model, whose changed signal leads to sync(), which copies
 * the model's state into the widgets. The window ends in one of two ways: the model's success
 * hides it and passes the e-mail on, or a close cancels the sign-in and reports a dismissal. Both
 * callbacks go through a guarded pointer to the controller, as they can arrive late.
 */
#include "Onboarding/SignInWindowController.h"

#include "Onboarding/AddressToCopy.h"
#include "Onboarding/ConsentScopesArt.h"
#include "Onboarding/OnboardingStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

const QString SignInWindowController::title = QStringLiteral("다시 로그인");
const QString SignInWindowController::headingText = QStringLiteral("다시 로그인해 주세요");

SignInWindowController::SignInWindowController(std::optional<QString> notice, SignInModel::SignIn signIn,
                                               std::function<void(const QString&)> onSignedIn,
                                               std::function<void()> onDismiss, QObject* parent)
    : QObject(parent), model_(new SignInModel(std::move(notice), std::move(signIn), this)),
      window_(std::make_unique<OnboardingWindow>()), onSignedIn_(std::move(onSignedIn)),
      onDismiss_(std::move(onDismiss)) {
    window_->setWindowTitle(title);
    QVBoxLayout* column = OnboardingStyle::cardColumn(window_.get(), 18);
    OnboardingStyle::addSignInBadge(column, window_.get());

    auto* headingColumn = new QVBoxLayout;
    headingColumn->setSpacing(6);
    QLabel* heading = OnboardingStyle::heading(headingText, window_.get());
    heading->setFixedWidth(380);
    headingColumn->addWidget(heading);
    // Without a notice the label is never made, so noticeLabel() returns null.
    if (model_->notice()) {
        notice_ = OnboardingStyle::secondaryText(*model_->notice(), 0.95, window_.get());
        notice_->setAlignment(Qt::AlignHCenter);
        notice_->setFixedWidth(380);
        headingColumn->addWidget(notice_);
    }
    column->addLayout(headingColumn);

    auto* art = new ConsentScopesArt(window_.get());
    art->setFixedWidth(380);
    column->addWidget(art);

    message_ = OnboardingStyle::warningText(QString(), window_.get());
    column->addWidget(message_);
    address_ = new AddressToCopy(window_.get());
    address_->setFixedWidth(380);
    column->addWidget(address_);

    later_ = OnboardingStyle::button(QStringLiteral("나중에"), window_.get());
    later_->setAutoDefault(false);
    signIn_ = OnboardingStyle::button(model_->buttonTitle(), window_.get());
    signIn_->setDefault(true); // Return
    column->addLayout(OnboardingStyle::buttonRow({later_, signIn_}));

    // "나중에" closes this window, whichever window is active.
    QPointer<QWidget> window(window_.get());
    connect(later_, &QPushButton::clicked, window_.get(), [window] {
        if (window) window->close();
    });
    connect(signIn_, &QPushButton::clicked, model_, &SignInModel::signInNow);
    connect(model_, &SignInModel::changed, this, &SignInWindowController::sync);
    QPointer<SignInWindowController> self(this);
    OnboardingStyle::pressOnReturn(window_.get(), signIn_);
    model_->onSignedIn = [self](const QString& email) {
        if (!self) return;
        self->finished_ = true;
        // The close hook goes before the window is hidden, so a later close of it neither cancels
        // the model nor counts as a dismissal.
        self->window_->willClose = nullptr;
        self->window_->hide();
        if (self->onSignedIn_) {
            const auto tell = self->onSignedIn_; // the caller may drop this controller
            tell(email);
        }
    };
    window_->willClose = [self] {
        if (self) self->windowWillClose();
    };
    // Fills in the button and hides the empty message and address before the window is measured,
    // so the size it is centred with is the one it opens at.
    sync();
    window_->adjustSize();
    OnboardingStyle::centreOnScreen(window_.get());
}

SignInWindowController::~SignInWindowController() {
    // A QPointer to this object becomes null only in the QObject destructor, after the members are
    // gone. The hook is cleared here so that a close during teardown cannot reach them.
    if (window_) window_->willClose = nullptr;
}

QWidget* SignInWindowController::window() const { return window_.get(); }

// Runs once at construction and again on each change of the model. An absent message or address
// hides its widget and empties it, so no old text is left behind.
void SignInWindowController::sync() {
    const bool busy = model_->busy();
    // "나중에" stays: a browser that gave up must not hold the window until the time limit.
    signIn_->setEnabled(!busy);
    signIn_->setText(model_->buttonTitle());
    message_->setVisible(model_->message().has_value());
    message_->setText(model_->message().value_or(QString()));
    address_->setVisible(model_->address().has_value());
    address_->setAddress(model_->address().value_or(QString()));
    // Showing or hiding the message and address changes the height needed, so the window is sized
    // again each time.
    window_->adjustSize();
}

void SignInWindowController::windowWillClose() {
    model_->cancel(); // a sign-in still waiting for the browser stops and closes its port
    // The cancel above runs at each close that gets here, while the dismissal is told only if no
    // sign-in succeeded and it was not told before.
    if (finished_ || !onDismiss_) return;
    // A copy, so clearing the member does not destroy the function about to run, and the call
    // touches no member afterwards.
    const auto tell = onDismiss_;
    onDismiss_ = nullptr; // once
    tell();
}

} // namespace vt
