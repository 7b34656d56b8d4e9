#pragma once

#include <QObject>

class QSocketNotifier;

namespace vt {

// Turns SIGTERM (and SIGINT) into a signal on the main event loop through a self-pipe,
// so that the program quits through its normal path and finalizes its open chunks.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

signals:
    void received(int signalNumber);

private:
    static void handler(int sig);
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace vt
