// vellumtape-transcriber: runs the speech engine for the app in a process of its own.
// See TranscriberServer.h for the pipe protocol.
#include "Transcriber/TranscriberServer.h"

#include <whisper.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The engine logs at length; only its errors go to our standard error (the app's log).
void logErrorsOnly(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

} // namespace

int main(int argc, char** argv) {
    // The engine's OpenMP threads wait for each other at every step of a decode. Left to
    // spin, a thread whose partner was pre-empted burns its core until the partner runs
    // again, and at our priority partners are pre-empted all the time: the CPU a preview
    // costs on busy cores grew to three times what the decode needs. Waiting threads sleep
    // instead. The runtime reads its setting when it loads, before main: the app gives it
    // in our environment; started without it, we set it and start again (an explicit
    // setting from outside stays). The program's own file is started, not /proc/self/exe:
    // the process takes its name from the file it runs, and top, a system monitor and
    // pgrep should see "vellumtape-transcriber", not "exe".
    if (!std::getenv("OMP_WAIT_POLICY") && setenv("OMP_WAIT_POLICY", "PASSIVE", 1) == 0) {
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            self[length] = '\0';
            execv(self, argv);
        }
        execv("/proc/self/exe", argv); // the file was replaced or removed since it started
        std::perror("execv");
    }
    // The app may end (or be killed) in the middle of a decode: the child goes with it
    // instead of finishing a decode that nobody reads. An app that ended before the
    // request was made has already handed us to another parent (it names itself).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) == -1) std::perror("prctl");
    if (const char* parent = std::getenv("VELLUMTAPE_PARENT_PID"); parent && std::atoll(parent) != getppid()) return 1;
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
