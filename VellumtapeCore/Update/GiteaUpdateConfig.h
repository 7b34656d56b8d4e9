#pragma once

#include "VellumtapeCore/Update/GiteaReleaseFetcher.h"
#include "VellumtapeCore/Update/MinisignPublicKey.h"
#include "VellumtapeCore/Update/ReleaseInfoFetching.h"

#include <QString>

#include <memory>
#include <optional>

namespace vt {

// The release sources of this build: the release server's REST API with the built-in read
// token (when there is one) and the git tags of the application's repository on the
// same server.
struct GiteaUpdateConfig {
    static constexpr const char* owner = "quarnix";
    static constexpr const char* repo = "vellumtape";

    static std::optional<QString> readToken();
    // The release signing key built into the app, when it is one.
    static std::optional<MinisignPublicKey> publicKey();
    // The release server's client; none without a read token.
    static std::shared_ptr<GiteaReleaseFetcher> fetcher();
    // The source of one release check: the REST API, then git; git alone without a token.
    static std::shared_ptr<const ReleaseInfoFetching> releaseFetcher();
    // <release server>/quarnix/vellumtape.git
    static QString gitRemote();
};

} // namespace vt
