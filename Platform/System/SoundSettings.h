#pragma once

#include <QStringList>

#include <optional>

namespace vt {

// The desktop's sound settings, where the user picks and unmutes the microphone and the
// output: the first installed of pavucontrol, GNOME's and KDE's sound pages.
struct SoundSettings {
    // Program and arguments, or nothing when none is installed.
    static std::optional<QStringList> command();
    // Starts it detached; the answer of the program is not used.
    static void open();
};

} // namespace vt
