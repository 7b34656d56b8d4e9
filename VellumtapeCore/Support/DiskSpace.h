#pragma once

#include <QString>

#include <optional>

namespace vt {

// The free bytes, for an unprivileged user, of the file system that holds `path` (a file
// or a folder that exists); none when that cannot be told.
std::optional<qint64> freeDiskSpace(const QString& path);

// How the app tells a full disk after its message: " (남은 공간 12.3 MB, 필요한 공간 약
// 45.6 MB)", the space free and about what the work needs; without a known need, only
// what is free.
QString diskSpaceNote(qint64 free, std::optional<qint64> needed);

} // namespace vt
