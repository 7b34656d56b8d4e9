#include "VellumtapeCore/Accounts/SignInModel.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QPointer>

namespace vt {

const QString SignInModel::browserFailedText =
    QStringLiteral("브라우저를 열지 못했습니다. 아래 주소를 복사해 브라우저 주소창에 붙여 넣으면 로그인이 이어집니다.");

const QString SignInModel::noRedirectYetText =
    QStringLiteral("브라우저에 로그인 화면이 뜨지 않았다면 아래 주소를 복사해 브라우저 주소창에 붙여 넣으세요. 로그인이 이어집니다.");

const QString& SignInModel::addressText(SignInAddress::Why why) {
    return why == SignInAddress::Why::noRedirectYet ? noRedirectYetText : browserFailedText;
}

const QString SignInModel::signInTitle = QStringLiteral("Google 계정으로 로그인");
const QString SignInModel::busyTitle = QStringLiteral("브라우저에서 계속하세요…");
const QString SignInModel::waitingTitle = QStringLiteral("로그인 기다리는 중…");

SignInModel::SignInModel(std::optional<QString> notice, SignIn signIn, QObject* parent)
    : QObject(parent), notice_(std::move(notice)), signIn_(std::move(signIn)) {}

SignInModel::SignInModel(const QUrl& address, SignInAddress::Why why, CancelSource giveUp, QObject* parent)
    : QObject(parent), attempt_(std::move(giveUp)), busy_(true) {
    offerAddress(address, why);
}

SignInModel::~SignInModel() {
    if (signIn_) attempt_.cancel(); // a sign-in run elsewhere is its runner's to end
}

void SignInModel::signInNow() {
    if (busy_) return;
    busy_ = true;
    message_.reset();
    address_.reset();
    attempt_ = CancelSource();
    emit changed();
    run();
}

QString SignInModel::buttonTitle() const {
    if (!busy_) return signInTitle;
    // The browser did not open: nothing goes on in one until the address is opened by hand.
    return address_ ? waitingTitle : busyTitle;
}

void SignInModel::cancel() {
    if (busy_) attempt_.cancel();
}

void SignInModel::offerAddress(const QUrl& address, SignInAddress::Why why) {
    if (!busy_) return;
    message_ = addressText(why);
    address_ = address.toString(QUrl::FullyEncoded);
    emit changed();
}

QCoro::Task<void> SignInModel::run() {
    const LifetimeGuard alive(this);
    SignIn signIn = signIn_;
    const CancelToken cancel = attempt_.token();
    std::optional<QString> email;
    QString failure;
    try {
        auto attempt = signIn(cancel, [this, alive](const QUrl& url, SignInAddress::Why why) {
            if (alive) offerAddress(url, why);
        });
        email = co_await std::move(attempt);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what()); // our errors carry their Korean text here
    }
    if (!alive) co_return;
    busy_ = false;
    address_.reset(); // the sign-in no longer waits for it
    // A failure replaces what the window said while waiting; a success leaves nothing of it.
    if (email) message_.reset();
    else message_ = failure;
    emit changed();
    if (email) emit signedIn(*email);
}

} // namespace vt
