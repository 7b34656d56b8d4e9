/*
 * Blocks the main thread on request by carrying SIGUSR1 into the event loop. The handler writes
 * one byte to a socket pair, a QSocketNotifier on the other end reads it, and the sleep then runs
 * as ordinary event-loop work between two log lines. The pair sits at file level because a signal
 * handler is given no object to work with.
 */
#include "VellumtapeCore/Program/MainThreadStallHook.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt {

namespace {
int pipeFds[2] = {-1, -1};
}

void MainThreadStallHook::handler(int) {
    // Only async-signal-safe calls may be made here, so logging and sleeping wait for the
    // notifier. The write end is non-blocking: with a full buffer the byte is dropped.
    const unsigned char byte = 1;
    [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
}

MainThreadStallHook* MainThreadStallHook::installIfAsked(QObject* parent) {
    bool ok = false;
    const double seconds = qEnvironmentVariable(environmentVariable).toDouble(&ok);
    if (!ok || !(seconds > 0)) return nullptr;
    if (pipeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0) return nullptr;
    ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    // 0.5 becomes 500 ms, and 120 is cut to 60000 ms.
    return new MainThreadStallHook(int(std::min(seconds, 60.0) * 1000), parent);
}

MainThreadStallHook::MainThreadStallHook(int milliseconds, QObject* parent)
    : QObject(parent), milliseconds_(milliseconds) {
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // One byte is taken per activation, so bytes that arrive during a sleep each cause a
        // further stall.
        if (::read(pipeFds[0], &byte, 1) == 1) stall();
    });
    struct sigaction sa {};
    sa.sa_handler = &MainThreadStallHook::handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &sa, nullptr);
    DebugLog::shared().record(QStringLiteral("시험용 메인 스레드 정지 준비: SIGUSR1마다 %1초")
                                  .arg(QString::number(milliseconds_ / 1000.0, 'f', 1)));
}

MainThreadStallHook::~MainThreadStallHook() { std::signal(SIGUSR1, SIG_DFL); }

void MainThreadStallHook::stall() {
    DebugLog::shared().record(QStringLiteral("시험용 메인 스레드 정지 %1초 시작").arg(QString::number(milliseconds_ / 1000.0, 'f', 1)));
    QThread::msleep(static_cast<unsigned long>(milliseconds_));
    DebugLog::shared().record(QStringLiteral("시험용 메인 스레드 정지 끝"));
}

} // namespace vt
