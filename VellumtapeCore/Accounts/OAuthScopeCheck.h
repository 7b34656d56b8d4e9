#pragma once

#include <QString>

#include <optional>

namespace vt {

// Tests on granted OAuth scopes and on Google's 403 replies.
struct OAuthScopeCheck {
    static const QString driveFile; // https://www.googleapis.com/auth/drive.file

    // The scope list is split at spaces, commas and plus signs; exact, case-sensitive match.
    static bool granted(const QString& scope, const std::optional<QString>& scopeList);
    static bool isInsufficientScopeResponse(int status, const QString& body);
    static bool isAPIDisabledResponse(int status, const QString& body);
};

} // namespace vt
