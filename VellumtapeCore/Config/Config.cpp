/*
 * Works out each setting at the call and keeps no state of its own. Server addresses come from
 * baseFrom, and the webhook and releases page URLs are resolved beneath them. The Google client's
 * id and secret go through resolve, which asks the preferences, then the environment, then the
 * bundle values. The ClientIdentity rules read none of these sources and judge only their
 * arguments.
 */
#include "VellumtapeCore/Config/Config.h"

#include "VellumtapeCore/BuildConstants.h"
#include "VellumtapeCore/Config/BundleInfo.h"
#include "VellumtapeCore/Config/Preferences.h"


namespace vt {
namespace {

QUrl baseFrom(const char* envVar, const char* builtIn) {
    QString s = qEnvironmentVariable(envVar);
    if (s.isEmpty()) s = QString::fromUtf8(builtIn);
    // QUrl::resolved replaces whatever follows the base's last slash: with a base path of /a,
    // user/login would become /user/login, while /a/ gives /a/user/login.
    if (!s.endsWith(QLatin1Char('/'))) s += QLatin1Char('/');
    return QUrl(s, QUrl::StrictMode);
}

} // namespace

QUrl Config::n8nBaseURL() { return baseFrom("VELLUMTAPE_N8N_BASE_URL", build::n8nBaseURL); }
QUrl Config::giteaBaseURL() { return baseFrom("VELLUMTAPE_GITEA_BASE_URL", build::giteaBaseURL); }

QUrl Config::webhookURL(const QString& name) {
    return n8nBaseURL().resolved(QUrl(QStringLiteral("webhook/vellumtape/") + name));
}

QStringList Config::scopes() {
    return {QStringLiteral("https://www.googleapis.com/auth/drive.file"),
            QStringLiteral("https://www.googleapis.com/auth/calendar.events.readonly"), QStringLiteral("openid"),
            QStringLiteral("email")};
}

QUrl Config::releasesPageSignInURL() {
    QUrl url = giteaBaseURL().resolved(QUrl(QStringLiteral("user/login")));
    if (url.isValid()) {
        url.setQuery(QStringLiteral("redirect_to=/quarnix/vellumtape/releases"), QUrl::StrictMode);
        if (url.isValid()) return url;
    }
    return giteaBaseURL().resolved(QUrl(QStringLiteral("quarnix/vellumtape/releases")));
}

bool Config::isDevBuild() {
    const auto v = BundleInfo::value(QStringLiteral("DevBuild"));
    // Only a JSON boolean counts; a string "true" or the number 1 leaves this false.
    return v.isBool() && v.toBool();
}

QString Config::slackClientID() {
    const QString env = qEnvironmentVariable("VELLUMTAPE_SLACK_CLIENT_ID");
    return env.isEmpty() ? QString::fromUtf8(build::slackClientID) : env;
}

QString Config::tessavinMemberID() {
    const QString env = qEnvironmentVariable("VELLUMTAPE_TESSAVIN_MEMBER_ID");
    return env.isEmpty() ? QString::fromUtf8(build::tessavinMemberID) : env;
}

QString Config::organisationDomain() { return QString::fromUtf8(build::orgDomain); }

std::optional<QString> Config::infoPlist(const QString& key) { return BundleInfo::string(key); }

std::optional<QString> Config::resolve(const QString& prefsKey, const char* envVar, const QString& plistKey) {
    // A preference that is empty or not a string does not block the later sources: "" here and
    // "abc" in the environment give "abc".
    if (auto pref = Preferences::shared().stringValue(prefsKey); pref && !pref->isEmpty()) return pref;
    if (QString env = qEnvironmentVariable(envVar); !env.isEmpty()) return env;
    return infoPlist(plistKey);
}

std::optional<QString> Config::googleClientID() {
    return resolve(QStringLiteral("googleClientID"), "VELLUMTAPE_CLIENT_ID", QStringLiteral("GoogleClientID"));
}

std::optional<QString> Config::googleClientSecret() {
    return resolve(QStringLiteral("googleClientSecret"), "VELLUMTAPE_CLIENT_SECRET", QStringLiteral("GoogleClientSecret"));
}

QString Config::versionOrDev() {
    return infoPlist(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("dev"));
}

bool Config::hasVersion() {
    const auto version = infoPlist(QStringLiteral("CFBundleShortVersionString"));
    return version && !version->isEmpty() && *version != QLatin1String("dev");
}

bool ClientIdentity::needsReauthorization(const std::optional<QString>& stored, const std::optional<QString>& current) {
    // Without a current client id there is nothing to compare with, so no new sign-in is asked
    // for.
    if (!current || current->isEmpty()) return false;
    // A sign-in with no client id stored counts as made with another client.
    if (!stored || stored->isEmpty()) return true;
    return *stored != *current;
}

bool ClientIdentity::isRevokedRefreshToken(int status, const QString& body) {
    // Status and text must both match: a 400 with another error, or a 500 containing this text,
    // does not count as revoked.
    return (status == 400 || status == 401) && body.contains(QStringLiteral("invalid_grant"));
}

} // namespace vt
