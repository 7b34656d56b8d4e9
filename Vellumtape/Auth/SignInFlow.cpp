#include "Vellumtape/Auth/SignInFlow.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Calendar/CalendarReauthFollowupError.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "Vellumtape/Auth/CalendarReauthWindowController.h"
#include "Vellumtape/Onboarding/OnboardingStyle.h"
#include "VellumtapeCore/Accounts/SignInModel.h"
#include "Vellumtape/Auth/SignInWindowController.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace vt {

const QString SignInFlow::retryMessage = QStringLiteral("Google 로그인이 필요합니다");
const QString SignInFlow::retryExplanation =
    QStringLiteral("vellumtape는 녹음 파일을 본인 Google Drive에 임시로 올려 전사합니다. 로그인하지 않으면 녹음을 시작하지 않습니다.");

SignInFlow::SignInFlow(GoogleAuth& auth, Questions* questions, QObject* parent)
    : QObject(parent), auth_(auth), questions_(questions) {}

SignInFlow::~SignInFlow() {
    delete window_.data();
    delete calendarReauth_.data();
}

SignInWindowController* SignInFlow::window() const { return window_; }
SignInWindowController* SignInFlow::addressWindow() const { return address_; }

void SignInFlow::presentWindow(const std::optional<QString>& notice) {
    if (!window_) {
        GoogleAuth* auth = &auth_;
        auto signIn = [auth](CancelToken cancel, SignInModel::BrowserFailed browserFailed) -> QCoro::Task<QString> {
            return auth->signIn(std::move(cancel), std::move(browserFailed));
        };
        window_ = new SignInWindowController(notice, std::move(signIn), this);
        // The window is the flow's child: its answers come while the flow is there.
        connect(window_, &SignInWindowController::signedIn, this, [this](const QString& email) {
            if (window_) window_->deleteLater();
            window_ = nullptr;
            emit windowSignedIn(email);
        });
        connect(window_, &SignInWindowController::dismissed, this, [this] {
            if (window_) window_->deleteLater();
            window_ = nullptr;
            emit windowDismissed();
        });
    }
    OnboardingStyle::bringToFront(window_->window());
}

QCoro::Task<bool> SignInFlow::insist() {
    const LifetimeGuard alive(this);
    for (;;) {
        auto ask = auth_.isSignedIn();
        const bool signedIn = co_await std::move(ask);
        if (!alive) co_return false;
        if (signedIn) co_return true;
        emit signInRequired();
        std::optional<QString> email;
        std::optional<QString> failure;
        try {
            auto signIn = signInShowingAddress();
            email = co_await std::move(signIn);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!alive) co_return false;
        if (!failure && !email) co_return false; // given up in the address window: as "나중에"
        if (failure && !askRetry(*failure)) co_return false; // nothing records until a later sign-in
    }
}

QCoro::Task<std::optional<QString>> SignInFlow::signInShowingAddress() {
    // The window's "나중에" gives the waiting sign-in up (its port closes).
    auto giveUp = std::make_shared<CancelSource>();
    auto shown = std::make_shared<QPointer<SignInWindowController>>();
    // Told by the sign-in, which may go on after the flow went.
    auto browserFailed = [this, alive = LifetimeGuard(this), giveUp, shown](const QUrl& url, SignInAddress::Why why) {
        if (!alive || giveUp->isCancelled()) return;
        if (*shown) { // offered after a quiet wait, and now the opener's failure too
            (*shown)->model()->offerAddress(url, why);
            return;
        }
        auto* window = new SignInWindowController(url, why, *giveUp, this);
        *shown = window;
        address_ = window;
        OnboardingStyle::bringToFront(window->window());
    };
    // The window goes when the sign-in ends, however it ends.
    const auto closeWindow = qScopeGuard([shown] {
        if (!*shown) return;
        (*shown)->finish();
        (*shown)->deleteLater();
    });
    std::optional<QString> email;
    try {
        auto signIn = auth_.signIn(giveUp->token(), std::move(browserFailed));
        email = co_await std::move(signIn);
    } catch (const std::exception&) {
        if (!giveUp->isCancelled()) throw;
    }
    co_return email;
}

bool SignInFlow::askRetry(const QString& description) {
    const QString informative = description + QStringLiteral("\n\n") + retryExplanation;
    if (questions_) return questions_->askRetry(retryMessage, informative);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("vellumtape"), retryMessage);
    box.setTextFormat(Qt::PlainText);
    setPlainInformativeText(box, informative);
    QPushButton* retry = box.addButton(QStringLiteral("다시 시도"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("나중에"), QMessageBox::RejectRole);
    box.setDefaultButton(retry);
    box.activateWindow();
    box.exec();
    return box.clickedButton() == static_cast<QAbstractButton*>(retry);
}

void SignInFlow::presentCalendarReauth(PrepareModel* range) {
    if (calendarReauth_) {
        OnboardingStyle::bringToFront(calendarReauth_->window());
        return;
    }
    reauthRange_ = range;
    // The window is the flow's child: it asks while the flow is there.
    calendarReauth_ = new CalendarReauthWindowController(*this, this);
    connect(
        calendarReauth_, &CalendarReauthWindowController::closed, this,
        [this] {
            if (calendarReauth_) calendarReauth_->deleteLater();
        },
        Qt::QueuedConnection);
    calendarReauth_->show();
}

QCoro::Task<bool> SignInFlow::reauthorize() {
    const LifetimeGuard alive(this);
    const QPointer<PrepareModel> range = reauthRange_;
    auto signIn = signInShowingAddress();
    const std::optional<QString> email = co_await std::move(signIn); // its error goes to the window
    if (!email) throw GoogleAuthError::cancelled(); // given up in the address window
    if (alive) emit signedIn(*email);
    // The range window reads the calendar again; gone meanwhile, there is nothing to read.
    if (!range) co_return true;
    auto reload = range->reloadEvents();
    const auto lookup = co_await std::move(reload);
    co_return CalendarReauthFollowupError::answer(lookup);
}

QCoro::Task<void> SignInFlow::signOut() {
    const LifetimeGuard alive(this);
    auto ending = auth_.signOut();
    co_await std::move(ending);
    if (alive) emit signedOut();
}

void SignInFlow::watchSession() {
    // Told by the account, which outlives the flow; the signal goes out from the event loop.
    auth_.setSessionInvalidatedHandler([this, alive = LifetimeGuard(this)] {
        if (alive) QTimer::singleShot(0, this, [this] { emit signedOut(); });
    });
}

} // namespace vt
