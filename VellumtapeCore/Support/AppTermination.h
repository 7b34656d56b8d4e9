#pragma once

namespace vt {

// The application's quit (the menu's "vellumtape 종료", SIGTERM and SIGINT). It ends the
// event loop at once: no window is asked whether it may close, so a question left open on
// a session window never holds up a logout or a shutdown; the delegate's termination work
// (closing the open chunks) runs as the loop ends.
struct AppTermination {
    static void terminate();
};

} // namespace vt
