#pragma once

#include <QUrl>

namespace vt::test {

// A local port whose listener never takes another connection: its queue of connections
// waiting to be accepted is full, so the kernel drops a new connection's first packet and
// the client waits, unconnected, until its own time-out. What a host on the far side of a
// network that drops the traffic looks like.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    bool isValid() const { return port_ != 0; }
    // http://127.0.0.1:<port> + path
    QUrl url(const QString& path = QStringLiteral("/")) const;

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

} // namespace vt::test
