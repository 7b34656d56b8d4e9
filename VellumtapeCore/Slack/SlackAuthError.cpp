/*
 * Builds the errors of the Slack sign-in and Web API calls through named factories, each pairing a
 * code with the Korean text to show. Callers tell the cases apart by the code, and refusals by the
 * raw API message, not by the text.
 */
#include "VellumtapeCore/Slack/SlackAuthError.h"

namespace vt {

SlackAuthError::SlackAuthError(SlackAuthErrorCode code, QString text, QString method, QString apiMessage)
    : CodedError(code, std::move(text)), method_(std::move(method)), apiMessage_(std::move(apiMessage)) {}

SlackAuthError SlackAuthError::api(const QString& method, const QString& message) {
    // The method and message are kept apart from the text as well: "auth.test" with "invalid_auth"
    // reads "Slack auth.test 실패: invalid_auth", while apiMessage() stays "invalid_auth", which
    // SlackDebriefUpload::meansTokenInvalid compares exactly.
    return SlackAuthError(SlackAuthErrorCode::api, QStringLiteral("Slack ") + method + QStringLiteral(" 실패: ") + message,
                          method, message);
}

SlackAuthError SlackAuthError::clientNotConfigured() {
    return SlackAuthError(SlackAuthErrorCode::clientNotConfigured,
                          QStringLiteral("Slack 클라이언트 id가 이 빌드에 없습니다.\n"
                                         "vellumtape Slack 앱 확장(PKCE·User Token Scopes)이 끝난 뒤 채워집니다."));
}

SlackAuthError SlackAuthError::cancelled() {
    return SlackAuthError(SlackAuthErrorCode::cancelled, QStringLiteral("Slack 연결이 취소되었습니다."));
}

SlackAuthError SlackAuthError::tokenExpired() {
    return SlackAuthError(SlackAuthErrorCode::tokenExpired,
                          QStringLiteral("Slack 연결이 만료되었습니다. 전송 버튼을 다시 누르면 다시 연결합니다."));
}

SlackAuthError SlackAuthError::browserNotOpened() {
    return SlackAuthError(SlackAuthErrorCode::browserNotOpened,
                          QStringLiteral("Slack 연결을 위한 브라우저를 열지 못했습니다. 기본 웹 브라우저가 정해져 있는지 "
                                         "확인한 뒤 다시 시도하세요."));
}

} // namespace vt
