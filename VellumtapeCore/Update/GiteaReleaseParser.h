#pragma once

#include "VellumtapeCore/Update/GiteaRelease.h"

#include <QByteArray>

#include <optional>

namespace vt {

// The release server's release JSON: "tag_name" and the "assets". The first asset whose
// name ends in ".tar.xz" is the archive; the asset named like it with ".minisig" added is
// its signature. Each address is the asset's "browser_download_url", else its "url".
struct GiteaReleaseParser {
    static constexpr const char* archiveSuffix = ".tar.xz";
    static constexpr const char* signatureSuffix = ".minisig";
    static std::optional<GiteaRelease> parse(const QByteArray& body);
};

} // namespace vt
