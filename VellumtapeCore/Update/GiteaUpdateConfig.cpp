/*
 * Chooses where a release check gets its answer and which key its signature is checked with, from
 * values built into the app. releaseFetcher() puts the REST client of fetcher() before the git
 * source of gitRemote(), and uses git alone when readToken() finds no token.
 */
#include "VellumtapeCore/Update/GiteaUpdateConfig.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Update/ChainedReleaseFetcher.h"
#include "VellumtapeCore/Update/GitRemoteTagFetcher.h"

namespace vt {

std::optional<QString> GiteaUpdateConfig::readToken() { return Config::infoPlist(QStringLiteral("GiteaReadToken")); }

std::optional<MinisignPublicKey> GiteaUpdateConfig::publicKey() {
    // An absent entry and text that MinisignPublicKey::parse rejects both give nothing, so a
    // caller sees one case: no usable key.
    const auto text = Config::infoPlist(QStringLiteral("UpdatePublicKey"));
    if (!text) return std::nullopt;
    return MinisignPublicKey::parse(*text);
}

std::shared_ptr<GiteaReleaseFetcher> GiteaUpdateConfig::fetcher() {
    const auto token = readToken();
    if (!token) return nullptr;
    return std::make_shared<GiteaReleaseFetcher>(*token, Config::giteaBaseURL(), QString::fromLatin1(owner),
                                                 QString::fromLatin1(repo), HttpClient(), 10000);
}

QString GiteaUpdateConfig::gitRemote() {
    // Trailing slashes go first, since one is added below: a base ending in "//" would otherwise
    // give "///quarnix".
    QString base = Config::giteaBaseURL().toString();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QLatin1Char('/') + QLatin1String(owner) + QLatin1Char('/') + QLatin1String(repo) +
           QStringLiteral(".git");
}

std::shared_ptr<const ReleaseInfoFetching> GiteaUpdateConfig::releaseFetcher() {
    auto git = std::make_shared<GitRemoteTagFetcher>(QStringList{gitRemote()});
    if (auto api = fetcher()) return std::make_shared<ChainedReleaseFetcher>(
        QList<std::shared_ptr<const ReleaseInfoFetching>>{api, git});
    return git;
}

} // namespace vt
