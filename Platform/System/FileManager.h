#pragma once

#include <QString>

#include <functional>

namespace vt {

// Shows a file to the user: the desktop's file manager opens its folder with the file
// selected (org.freedesktop.FileManager1 on the session bus); where no file manager
// answers that call, the folder opens through the desktop's opener, and `notShown` is
// called, for the caller to say itself where the file is (the opener may find nothing).
class FileManager {
public:
    static void reveal(const QString& path, std::function<void()> notShown = {});
    // The bus service asked, for tests that stand in for the file manager.
    static constexpr const char* service = "org.freedesktop.FileManager1";
};

} // namespace vt
