#pragma once

#include <QObject>

namespace vt {

// A trial's way to block the main thread on purpose, so that what the recording does
// meanwhile can be watched in the running program: with VELLUMTAPE_TRIAL_MAIN_STALL=SECONDS
// in the environment, each SIGUSR1 the process receives blocks the main thread for that
// many seconds (at most 60). Without the variable nothing is installed and SIGUSR1 keeps
// its default. Nothing of it is offered to the user.
class MainThreadStallHook : public QObject {
    Q_OBJECT
public:
    static constexpr const char* environmentVariable = "VELLUMTAPE_TRIAL_MAIN_STALL";

    // Installs the hook when the environment asks for it; the object lives as long as
    // `parent`. Returns null when nothing was installed.
    static MainThreadStallHook* installIfAsked(QObject* parent);
    ~MainThreadStallHook() override;

private:
    MainThreadStallHook(int milliseconds, QObject* parent);
    static void handler(int sig);
    void stall();

    int milliseconds_;
};

} // namespace vt
