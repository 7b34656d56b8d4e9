#pragma once

#include "VellumtapeCore/Support/FileSystemError.h"

#include <QString>

#include <optional>

namespace vt {

// Why the system refused a write, said for the user in one wording wherever a file or
// folder of ours cannot be written (the settings, the recording buffer).
struct WriteRefusal {
    // The reason for a system error number (errno) of a failed write.
    static QString why(int systemError);
    // The reason for a failed step: its system error's, or its own message without one.
    static QString why(const FileSystemError& error);
    // What the user reads when `what` (the step, in Korean) failed in `directory`: a folder
    // the system will not let us write (ofFolder) is told as that, whatever room the disk
    // has; otherwise a disk that is as good as full says so in its place; then the room left.
    static QString inFolder(const QString& what, const QString& directory);
    // Bytes as the user reads them: "0 KB", "512 KB", "1.5 MB", "3.2 GB".
    static QString spaceText(qint64 bytes);
    // The error a write into `folder` meets before any byte is written: a read-only file
    // system, or no right to write there. Asked of the nearest folder that exists (a folder
    // that could not be made is refused by the one above it); nullopt when it can be written.
    static std::optional<int> ofFolder(const QString& folder);
};

} // namespace vt
