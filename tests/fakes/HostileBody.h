#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QUrl>

namespace vt::test {

// A server on 127.0.0.1 that answers each path with bytes of its own making, not what
// HTTP asks of it: a body cut off before its Content-Length, one longer than it, a
// chunked body that never sends its last chunk, or a body that trickles one byte at a
// time. The connection closes after the last byte it sends.
class HostileBody {
public:
    struct Reply {
        QByteArray head; // the status line and headers, each line without its CRLF
        QByteArray body; // every byte sent after the head
        // Above 0: the body goes out one byte every this many milliseconds (a timer, for
        // as long as the client stays).
        int trickleMs = 0;
    };

    HostileBody();
    void serve(const QString& path, Reply reply);
    QUrl url(const QString& path) const;
    int hangUps = 0; // connections the client closed before the last byte

private:
    QTcpServer server_;
    QHash<QString, Reply> replies_;
};

} // namespace vt::test
