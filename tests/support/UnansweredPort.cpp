/*
 * Fills a loopback listener's accept queue with a connection of its own, so later clients get no
 * answer. The port is stored only after every step has worked, which makes a non-zero port the
 * sign of success.
 */
#include "tests/support/UnansweredPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vt::test {

namespace {

sockaddr_in loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

UnansweredPort::UnansweredPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    // Port 0 lets the kernel choose a free one; getsockname then reads it back.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // A backlog of 0 holds one connection; the filler takes that place and is never accepted.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    const quint16 port = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = loopback(port);
    // Succeeds without an accept, since the kernel completes the handshake itself.
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) return;
    port_ = port;
}

// Also cleans up after a constructor that stopped early, as unopened descriptors are negative.
UnansweredPort::~UnansweredPort() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
}

// `path` needs its leading slash, as it directly follows the port.
QUrl UnansweredPort::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
}

} // namespace vt::test
