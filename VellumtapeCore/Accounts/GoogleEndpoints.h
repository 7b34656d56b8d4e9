#pragma once

#include <QUrl>

namespace vt {

// Google's addresses. Each can be pointed elsewhere by the environment (tests and local
// fakes): VELLUMTAPE_GOOGLE_ACCOUNTS_URL (base of the authorisation page),
// VELLUMTAPE_GOOGLE_TOKEN_URL (the token endpoint itself) and VELLUMTAPE_GOOGLE_API_URL
// (base of the Drive and Calendar interfaces).
struct GoogleEndpoints {
    QUrl authorization; // …/o/oauth2/v2/auth
    QUrl token;         // the OAuth 2.0 token endpoint
    QUrl apiBase;       // https://www.googleapis.com/ (ends in "/")

    // The built-in addresses, with the environment's overrides.
    static GoogleEndpoints standard();
    // All three on one server (a local fake): base + "o/oauth2/v2/auth", base + "token", base.
    static GoogleEndpoints onServer(const QUrl& base);
};

} // namespace vt
