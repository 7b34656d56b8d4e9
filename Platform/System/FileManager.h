#pragma once

#include <QString>

namespace vt {

// Shows a file to the user: the desktop's file manager opens its folder with the file
// selected (org.freedesktop.FileManager1 on the session bus); where no file manager
// answers that call, the folder opens through the desktop's opener.
class FileManager {
public:
    static void reveal(const QString& path);
    // The bus service asked, for tests that stand in for the file manager.
    static constexpr const char* service = "org.freedesktop.FileManager1";
};

} // namespace vt
