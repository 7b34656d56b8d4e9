#pragma once

namespace vt {

// Installs what session windows use of the application: the sound-server player and the
// shared usage reporter. Called once at start.
struct SessionViewerServices {
    static void install();
};

} // namespace vt
