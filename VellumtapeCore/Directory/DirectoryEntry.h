#pragma once

#include <QString>

namespace vt {

// One person of the organisation's directory, as the workflow server gives it.
struct DirectoryEntry {
    QString name;  // display name, not trimmed
    QString email;
    QString id;    // chat-workspace member id; empty when the server gave none

    bool operator==(const DirectoryEntry&) const = default;
};

} // namespace vt
