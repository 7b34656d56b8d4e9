/*
 * The handler writes the signal's number as one byte into a socket pair, and the notifier reads it
 * in the event loop, where emitting a Qt signal is allowed.
 */
#include "Platform/System/TerminationSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt {
namespace {
int pipeFds[2] = {-1, -1};
}

void TerminationSignal::handler(int sig) {
    // SIGTERM travels as 15. Only write() is called, since few functions may run inside a signal
    // handler.
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
}

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    // The pair belongs to the process and outlives the object, so a later instance uses it again.
    if (pipeFds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0) return;
        ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        if (::read(pipeFds[0], &byte, 1) == 1) emit received(byte);
    });
    struct sigaction sa {};
    sa.sa_handler = &TerminationSignal::handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

TerminationSignal::~TerminationSignal() {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

} // namespace vt
