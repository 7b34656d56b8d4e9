#pragma once

#include <QObject>

namespace vt {

class TerminationSignal;

// Creates and owns the long-lived controllers of the program and wires them together.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // The orderly end of the process (the quit path and SIGTERM both come here).
    void applicationWillTerminate();
    // Another start of the program was attempted while this one runs.
    void handleReopen();

private:
    TerminationSignal* termination_ = nullptr;
    bool terminated_ = false;
};

} // namespace vt
