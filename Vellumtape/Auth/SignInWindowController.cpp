/*
 * Builds one card window for two sign-in modes and keeps its widgets in step with SignInModel.
 * Both constructors set up the model and card title, then share build(), which creates the
 * widgets, wires the signals and calls sync() for the first state. Later model changes come back
 * through sync(). A close reaches windowWillClose(), where finished_ and dismissed_ decide whether
 * dismissed() is emitted.
 */
#include "Vellumtape/Auth/SignInWindowController.h"

#include "Vellumtape/Onboarding/AddressToCopy.h"
#include "Vellumtape/Onboarding/ConsentScopesArt.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

const QString SignInWindowController::title = QStringLiteral("다시 로그인");
const QString SignInWindowController::headingText = QStringLiteral("다시 로그인해 주세요");
const QString SignInWindowController::addressTitle = QStringLiteral("Google 계정으로 로그인");

SignInWindowController::SignInWindowController(std::optional<QString> notice, SignInModel::SignIn signIn,
                                               QObject* parent)
    : QObject(parent), mode_(Mode::signIn), model_(new SignInModel(std::move(notice), std::move(signIn), this)),
      card_(title, 18) {
    build();
}

SignInWindowController::SignInWindowController(const QUrl& address, SignInAddress::Why why, CancelSource giveUp,
                                               QObject* parent)
    : QObject(parent), mode_(Mode::address), model_(new SignInModel(address, why, std::move(giveUp), this)),
      card_(addressTitle, 18) {
    build();
}

void SignInWindowController::build() {
    QWidget* window = card_.window();
    QVBoxLayout* column = card_.column();
    OnboardingStyle::addSignInBadge(column, window);

    auto* headingColumn = new QVBoxLayout;
    headingColumn->setSpacing(6);
    QLabel* heading = OnboardingStyle::heading(mode_ == Mode::signIn ? headingText : addressTitle, window);
    heading->setFixedWidth(380);
    headingColumn->addWidget(heading);
    // Without a notice no label is made and notice_ stays null, so noticeLabel() can return null
    // in either mode.
    if (model_->notice()) {
        notice_ = OnboardingStyle::secondaryText(*model_->notice(), 0.95, window);
        notice_->setAlignment(Qt::AlignHCenter);
        notice_->setFixedWidth(380);
        headingColumn->addWidget(notice_);
    }
    column->addLayout(headingColumn);

    // What Google's consent screen will ask; the address mode shows only what to do now.
    if (mode_ == Mode::signIn) {
        auto* art = new ConsentScopesArt(window);
        art->setFixedWidth(380);
        column->addWidget(art);
    }

    // The warning and the address start out empty. sync() fills them and hides whichever the model
    // has no value for.
    message_ = OnboardingStyle::warningText(QString(), window);
    column->addWidget(message_);
    address_ = new AddressToCopy(window);
    address_->setFixedWidth(380);
    column->addWidget(address_);

    later_ = OnboardingStyle::button(QStringLiteral("나중에"), window);
    // In a dialog, an auto-default button takes over Return while it has focus; turning that off
    // leaves Return to the sign-in button.
    later_->setAutoDefault(false);
    signIn_ = OnboardingStyle::button(model_->buttonTitle(), window);
    column->addLayout(OnboardingStyle::buttonRow({later_, signIn_}));

    // "나중에" closes this window, whichever window is active.
    card_.closeOn(later_);
    connect(model_, &SignInModel::changed, this, &SignInWindowController::sync);
    if (mode_ == Mode::signIn) {
        signIn_->setDefault(true); // Return
        connect(signIn_, &QPushButton::clicked, model_, &SignInModel::signInNow);
        OnboardingStyle::pressOnReturn(window, signIn_);
        connect(model_, &SignInModel::signedIn, this, [this](const QString& email) {
            // Set before dismiss(), so that a close handler run by it finds finished_ true and
            // does not emit dismissed() for a sign-in that succeeded.
            finished_ = true;
            card_.dismiss();
            emit signedIn(email);
        });
    }
    // The guard is tested before any member is touched, since the card may hold this callback
    // longer than the controller lives.
    card_.onClose([this, alive = LifetimeGuard(this)] {
        if (alive) windowWillClose();
    });
    // Needs message_, address_ and signIn_ to exist, so it comes after all of them are built, and
    // before place() so the card is placed at its fitted size.
    sync();
    card_.place();
}

SignInWindowController::~SignInWindowController() = default;

QWidget* SignInWindowController::window() const { return card_.window(); }

void SignInWindowController::sync() {
    const bool busy = model_->busy();
    // "나중에" stays: a browser that gave up must not hold the window until the time limit.
    signIn_->setEnabled(!busy);
    signIn_->setText(model_->buttonTitle());
    message_->setVisible(model_->message().has_value());
    message_->setText(model_->message().value_or(QString()));
    address_->setVisible(model_->address().has_value());
    address_->setAddress(model_->address().value_or(QString()));
    // Comes last, because showing or hiding the message and address changes the height the content
    // needs.
    card_.fit();
}

void SignInWindowController::windowWillClose() {
    model_->cancel(); // a sign-in still waiting for the browser stops and closes its port
    // Either flag ends it here, so a second close, or one after success or finish(), emits
    // nothing.
    if (finished_ || dismissed_) return;
    dismissed_ = true;
    emit dismissed();
}

void SignInWindowController::finish() {
    finished_ = true;
    card_.dismiss();
}

} // namespace vt
