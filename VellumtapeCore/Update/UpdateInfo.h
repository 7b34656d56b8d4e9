#pragma once

#include <QString>

namespace vt {

// The running version, the newest tag a source reported, and whether that tag is newer.
struct UpdateInfo {
    QString currentVersion;
    QString latestTag;
    bool isNewer = false;
    bool operator==(const UpdateInfo&) const = default;
};

} // namespace vt
