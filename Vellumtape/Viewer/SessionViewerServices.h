#pragma once

namespace vt {

struct AppServices;

// Installs what session windows use of the application: the sound-server player, the
// shared usage reporter, and the speaker drafts with the account's id token under the
// preferences' switch. Called once at start.
struct SessionViewerServices {
    static void install(const AppServices& services);
};

} // namespace vt
