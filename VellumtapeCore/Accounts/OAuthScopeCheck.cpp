/*
 * Recognises granted scopes and two kinds of Google 403 reply by comparing text.
 */
#include "VellumtapeCore/Accounts/OAuthScopeCheck.h"

#include <QRegularExpression>

namespace vt {

const QString OAuthScopeCheck::driveFile = QStringLiteral("https://www.googleapis.com/auth/drive.file");

bool OAuthScopeCheck::granted(const QString& scope, const std::optional<QString>& scopeList) {
    if (!scopeList) return false;
    static const QRegularExpression separators(QStringLiteral("[ ,+]"));
    // Whole pieces are compared, so a list holding only ".../auth/drive" does not grant
    // ".../auth/drive.file". A missing list grants nothing.
    const QStringList pieces = scopeList->split(separators, Qt::SkipEmptyParts);
    return pieces.contains(scope, Qt::CaseSensitive);
}

// The status alone cannot tell a missing scope from a disabled API, so the body decides. It is
// searched as plain text, case-sensitively, and need not be valid JSON.
bool OAuthScopeCheck::isInsufficientScopeResponse(int status, const QString& body) {
    return status == 403 && (body.contains(QStringLiteral("ACCESS_TOKEN_SCOPE_INSUFFICIENT")) ||
                             body.contains(QStringLiteral("insufficient authentication scopes")) ||
                             body.contains(QStringLiteral("Insufficient Permission")));
}

bool OAuthScopeCheck::isAPIDisabledResponse(int status, const QString& body) {
    return status == 403 && (body.contains(QStringLiteral("SERVICE_DISABLED")) ||
                             body.contains(QStringLiteral("accessNotConfigured")) ||
                             body.contains(QStringLiteral("has not been used in project")));
}

} // namespace vt
