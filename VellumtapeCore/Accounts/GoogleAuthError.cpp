/*
 * Builds each sign-in error from a code and the Korean text the user reads. The plain cases return
 * that pair directly; the others make the error first and then fill in the private fields, so that
 * callers can use the address, status or reply without parsing the text. A failed token exchange
 * holds one failure in three forms: a cleaned message for the log, a short text for windows and
 * the raw reply for code that inspects it.
 */
#include "VellumtapeCore/Accounts/GoogleAuthError.h"

#include "VellumtapeCore/Accounts/KeychainRefusalText.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/LogHygiene.h"

namespace vt {

GoogleAuthError GoogleAuthError::wrongDomain(const QString& email) {
    GoogleAuthError e(GoogleAuthErrorCode::wrongDomain,
                      Config::organisationDomain() + QStringLiteral(" 계정으로 로그인해야 합니다. (") + email +
                          QStringLiteral(")"));
    e.email_ = email;
    return e;
}

GoogleAuthError GoogleAuthError::tokenExchange(int status, const QString& body) {
    // The server's reply is quoted only through the log hygiene: the message is logged
    // and an error reply can carry the user's address.
    GoogleAuthError e(GoogleAuthErrorCode::tokenExchange,
                      QStringLiteral("토큰 교환 실패 (HTTP %1): ").arg(status) + LogHygiene::cleanedLine(body, 200));
    // This is the one place that sets shown_; elsewhere it stays empty and shownMessage() falls
    // back to message(). For status 400 a window shows "토큰 교환 실패 (HTTP 400)", while message() goes
    // on with the cleaned reply.
    e.shown_ = QStringLiteral("토큰 교환 실패 (HTTP %1)").arg(status);
    e.status_ = status;
    // Kept raw, unlike the message, so code that logs it has to clean it first.
    e.body_ = body;
    return e;
}

// Shares the code tokenExchange with refused exchanges, so a handler that looks at the code alone
// treats both alike; status() 200 tells them apart. The text is the program's own and quotes no
// reply, so shown_ can stay empty.
GoogleAuthError GoogleAuthError::unreadableIdToken() {
    const QString text = QStringLiteral("id_token을 해석할 수 없습니다");
    GoogleAuthError e(GoogleAuthErrorCode::tokenExchange, QStringLiteral("토큰 교환 실패 (HTTP 200): ") + text);
    e.status_ = 200;
    e.body_ = text;
    return e;
}

GoogleAuthError GoogleAuthError::clientNotConfigured() {
    return {GoogleAuthErrorCode::clientNotConfigured,
            QStringLiteral("Google OAuth 클라이언트가 이 빌드에 들어 있지 않습니다.\n"
                           "CMake 캐시 변수 VELLUMTAPE_GOOGLE_CLIENT_ID 와 VELLUMTAPE_GOOGLE_CLIENT_SECRET 으로 다시 빌드하거나, "
                           "환경 변수 VELLUMTAPE_CLIENT_ID 와 VELLUMTAPE_CLIENT_SECRET 을 주고 실행하세요.\n"
                           "계정 없이 모든 기능을 써 보려면 scripts/try-with-fakes 로 실행하세요.")};
}

GoogleAuthError GoogleAuthError::cancelled() {
    return {GoogleAuthErrorCode::cancelled, QStringLiteral("로그인이 취소되었습니다.")};
}

GoogleAuthError GoogleAuthError::notSignedIn() {
    return {GoogleAuthErrorCode::notSignedIn, QStringLiteral("로그인이 필요합니다.")};
}

GoogleAuthError GoogleAuthError::driveScopeMissing() {
    return {GoogleAuthErrorCode::driveScopeMissing,
            QStringLiteral("Google Drive 권한이 허용되지 않았습니다.\n\n"
                           "다시 로그인해서 동의 화면의 **Google Drive** 항목을 체크해주세요. 녹음 파일을 본인 Drive에 "
                           "올려야 전사가 되고, 끝나면 앱이 바로 공유를 해제하고 내 Drive에 남깁니다.")};
}

GoogleAuthError GoogleAuthError::browserNotOpened() {
    return {GoogleAuthErrorCode::browserNotOpened,
            QStringLiteral("브라우저를 열지 못했습니다. 기본 웹 브라우저가 정해져 있는지 확인한 뒤 다시 시도하세요.")};
}

GoogleAuthError GoogleAuthError::credentialNotStored(const std::optional<KeychainRefusal>& refusal) {
    // A refusal names the keychain, so the text can say how to allow that one. Without it the
    // cause is unknown and the advice below stays general.
    if (refusal) return {GoogleAuthErrorCode::credentialNotStored, KeychainRefusalText::atSignIn(*refusal)};
    return {GoogleAuthErrorCode::credentialNotStored,
            QStringLiteral("로그인 정보를 저장하지 못해 로그인을 마치지 못했습니다.\n"
                           "로그인 정보는 데스크톱의 키링(Secret Service)에 저장합니다. GNOME 키링(gnome-keyring) 같은 "
                           "키링이 실행 중이고 잠금이 풀려 있는지 확인한 뒤 다시 로그인하세요.")};
}

} // namespace vt
