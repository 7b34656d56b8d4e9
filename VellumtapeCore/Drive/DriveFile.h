#pragma once

#include <QString>

#include <optional>

namespace vt {

// One entry of a Drive folder listing.
struct DriveFile {
    QString id;
    QString name;                      // empty when the listing gave none
    std::optional<QString> createdTime; // as Drive wrote it, not parsed

    bool operator==(const DriveFile&) const = default;
};

} // namespace vt
