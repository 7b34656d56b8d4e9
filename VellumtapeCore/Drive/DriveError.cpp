/*
 * Builds the error for a failed Drive request, with one text for the log and, where the server's
 * reply must stay out of sight, another for the window. Both HTTP cases go through failed, which
 * picks the missing-permission advice or the plain status text and then fills the fields.
 */
#include "VellumtapeCore/Drive/DriveError.h"

#include "VellumtapeCore/Accounts/OAuthScopeCheck.h"
#include "VellumtapeCore/Logging/LogHygiene.h"

namespace vt {

DriveError DriveError::badResponse(const QString& operation, int status, const QString& body) {
    // No addresses and no names from a server's reply reach the message (it is logged),
    // and the window shows none of the reply.
    DriveError e = failed(operation, status, body, LogHygiene::cleanedLine(body, 200));
    // After a scope failure shown_ stays empty, and shownMessage() falls back to the advice, which
    // quotes nothing from the reply.
    if (!OAuthScopeCheck::isInsufficientScopeResponse(status, body))
        e.shown_ = QStringLiteral("Drive ") + operation + QStringLiteral(" 실패 (HTTP %1)").arg(status);
    return e;
}

DriveError DriveError::rejected(const QString& operation, int status, const QString& detail) {
    // The detail also serves as the body, so the scope check reads it too.
    return failed(operation, status, detail, detail);
}

DriveError DriveError::failed(const QString& operation, int status, const QString& body, const QString& quoted) {
    QString message;
    if (OAuthScopeCheck::isInsufficientScopeResponse(status, body)) {
        message = QStringLiteral("Google Drive 권한이 없습니다. (Drive ") + operation +
                  QStringLiteral(" 실패)\n\n메뉴에서 로그아웃한 뒤 다시 로그인하면서 동의 화면의 **Google Drive** 항목을 "
                                 "체크해주세요. 그 권한이 없으면 녹음은 되지만 전사는 되지 않습니다.");
    } else {
        message = QStringLiteral("Drive ") + operation + QStringLiteral(" 실패 (HTTP %1): ").arg(status) + quoted;
    }
    DriveError e(DriveErrorCode::badResponse, message);
    e.operation_ = operation;
    e.status_ = status;
    // Kept as received: the cleaning in badResponse touches only the quoted copy.
    e.body_ = body;
    return e;
}

DriveError DriveError::noUploadSession() {
    return {DriveErrorCode::noUploadSession, QStringLiteral("Drive 업로드 세션을 시작할 수 없습니다.")};
}

} // namespace vt
