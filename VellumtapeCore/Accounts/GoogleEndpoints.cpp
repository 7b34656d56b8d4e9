/*
 * Builds the three Google addresses, either from the built-in values with environment overrides or
 * all from one base URL.
 */
#include "VellumtapeCore/Accounts/GoogleEndpoints.h"

namespace vt {
namespace {

QUrl withSlash(QString s) {
    if (!s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
    return QUrl(s, QUrl::StrictMode);
}

} // namespace

GoogleEndpoints GoogleEndpoints::standard() {
    GoogleEndpoints e;
    const QString accounts = qEnvironmentVariable("VELLUMTAPE_GOOGLE_ACCOUNTS_URL", QStringLiteral("https://accounts.google.com/"));
    e.authorization = withSlash(accounts).resolved(QUrl(QStringLiteral("o/oauth2/v2/auth")));
    // A complete address, not a base, so no slash is added.
    e.token = QUrl(qEnvironmentVariable("VELLUMTAPE_GOOGLE_TOKEN_URL", QStringLiteral("https://oauth2.googleapis.com/token")),
                   QUrl::StrictMode);
    e.apiBase = withSlash(qEnvironmentVariable("VELLUMTAPE_GOOGLE_API_URL", QStringLiteral("https://www.googleapis.com/")));
    return e;
}

GoogleEndpoints GoogleEndpoints::onServer(const QUrl& base) {
    GoogleEndpoints e;
    const QUrl b = withSlash(base.toString());
    e.authorization = b.resolved(QUrl(QStringLiteral("o/oauth2/v2/auth")));
    e.token = b.resolved(QUrl(QStringLiteral("token")));
    e.apiBase = b;
    return e;
}

} // namespace vt
