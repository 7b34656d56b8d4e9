#pragma once

#include <QString>

#include <optional>

namespace vt {

// Why the system refused a write, said for the user in one wording wherever a file or
// folder of ours cannot be written (the settings, the recording buffer).
struct WriteRefusal {
    // The reason for a system error number (errno) of a failed write.
    static QString why(int systemError);
    // The error a write into `folder` meets before any byte is written: a read-only file
    // system, or no right to write there. Asked of the nearest folder that exists (a folder
    // that could not be made is refused by the one above it); nullopt when it can be written.
    static std::optional<int> ofFolder(const QString& folder);
};

} // namespace vt
