// vellumtape-transcriber: runs the speech engine for the app in a process of its own.
// See TranscriberServer.h for the pipe protocol.
#include "TranscriberServer.h"

#include <whisper.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sched.h>
#include <unistd.h>

namespace {

// The engine logs at length; only its errors go to our standard error (the app's log).
void logErrorsOnly(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

} // namespace

int main(int argc, char** argv) {
    // Below the recorder: decoding is background work and must never starve capture. The
    // idle class runs only on CPU time nobody else wants, so a thread of the app that wakes
    // (a chunk closing, a buffer arriving) preempts the engine at once; the nice value
    // stays for kernels that refuse the idle class.
    if (nice(10) == -1) std::perror("nice");
    sched_param idle{};
    if (sched_setscheduler(0, SCHED_IDLE, &idle) == -1) std::perror("sched_setscheduler");
    if (!(argc > 1 && std::string_view(argv[1]) == "--verbose")) whisper_log_set(logErrorsOnly, nullptr);
    return vt::TranscriberServer(stdin, stdout).run();
}
