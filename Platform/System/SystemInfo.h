#pragma once

#include <QString>

namespace vt {

// Facts about the machine that diagnostic headers show.
struct SystemInfo {
    static QString osNameAndVersion(); // e.g. "Debian GNU/Linux 12 (bookworm)"
    static QString installPrefix();    // the folder the program runs from
};

} // namespace vt
