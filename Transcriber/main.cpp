// vellumtape-transcriber: runs the speech engine for the app in a process of its own.
// See TranscriberServer.h for the pipe protocol.
#include "TranscriberServer.h"

#include <whisper.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace {

// The engine logs at length; only its errors go to our standard error (the app's log).
void logErrorsOnly(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

} // namespace

int main(int argc, char** argv) {
    // Below the recorder: decoding is background work and must never starve capture.
    if (nice(10) == -1) std::perror("nice");
    if (!(argc > 1 && std::string_view(argv[1]) == "--verbose")) whisper_log_set(logErrorsOnly, nullptr);
    return vt::TranscriberServer(stdin, stdout).run();
}
