#pragma once

#include <QString>

#include <optional>

namespace vt {

// Reads the newest version tag out of the text `git ls-remote --tags` prints.
struct GitTagProbe {
    static std::optional<QString> latestVersionTag(const QString& lsRemoteOutput);
};

} // namespace vt
