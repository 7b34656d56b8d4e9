#pragma once

#include <QObject>

#include <optional>

class QThread;
class QTimer;

namespace vt {

// Notices stalls of the main thread from a thread of its own and writes them to the
// debug log: a warning once a ping has waited 3 s (again every 30 s while it waits) and
// a recovery line with the whole blocked time. It only observes.
class MainThreadWatchdog : public QObject {
    Q_OBJECT
public:
    static constexpr int pingIntervalMs = 1000;
    static constexpr qint64 stallThresholdMs = 3000;
    static constexpr qint64 repeatIntervalMs = 30000;

    static MainThreadWatchdog& shared();
    ~MainThreadWatchdog() override;

    // A second call does nothing.
    void start();

private:
    MainThreadWatchdog();
    void startOnQueue();
    void tick();
    static qint64 nowMs();

    QThread* thread_;
    QObject* queue_; // lives on the watchdog's thread
    QTimer* timer_ = nullptr;
    std::optional<qint64> pingSentAt_;
    std::optional<qint64> lastWarnedAt_;
};

} // namespace vt
