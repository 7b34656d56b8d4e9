#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace vt {

// The application's static configuration.
struct Config {
    // Base URLs of the organisation's two servers (build constants; the environment
    // variables VELLUMTAPE_N8N_BASE_URL and VELLUMTAPE_GITEA_BASE_URL point a run at
    // other servers, as the tests and local fakes do). Both end in "/".
    static QUrl n8nBaseURL();
    static QUrl giteaBaseURL();
    // n8nBaseURL + "webhook/vellumtape/" + name
    static QUrl webhookURL(const QString& name);
    static QStringList scopes();
    static QUrl releasesPageSignInURL();
    static bool isDevBuild();
    static QString slackClientID();
    // The chat-workspace member id of the Tessavin bot (debrief uploads): "VELLUMTAPE_TESSAVIN_MEMBER_ID"
    // when set, else the build's; empty when neither gives one.
    static QString tessavinMemberID();
    // The organisation's e-mail domain that a Google account must belong to.
    static QString organisationDomain();

    // The bundle's value for the key when it is a non-empty string.
    static std::optional<QString> infoPlist(const QString& key);
    // First non-empty of: the preference (string), the environment variable, the bundle value.
    static std::optional<QString> resolve(const QString& prefsKey, const char* envVar, const QString& plistKey);

    static std::optional<QString> googleClientID();
    // The app's name on Google's consent screen (its OAuth client's), as the sign-in's
    // drawings of that screen show it.
    static constexpr const char* googleAppName = "quarnix";
    static std::optional<QString> googleClientSecret();
    // The version string, or "dev" for a build without a version.
    static QString versionOrDev();
    // A release's version: not missing, not empty and not "dev" (a development build,
    // which records no usage statistics).
    static bool hasVersion();
};

// Rules of the Google sign-in about the OAuth client and revoked refresh tokens.
struct ClientIdentity {
    static bool needsReauthorization(const std::optional<QString>& stored, const std::optional<QString>& current);
    static bool isRevokedRefreshToken(int status, const QString& body);
};

} // namespace vt
