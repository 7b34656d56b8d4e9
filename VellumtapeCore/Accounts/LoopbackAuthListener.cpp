/*
 * Takes a browser connection from the server's signal to a settled result. handle() reads the
 * request once, answer() parses it, replies and decides whether it ends the wait, and finish()
 * stores the outcome, stops listening and wakes waitForRedirect(). cancel() goes through finish()
 * too, so whichever comes first wins. Call start() for the port and expectRedirect() before the
 * browser can connect: with no expectation set, the first request of any kind settles the
 * listener.
 */
#include "VellumtapeCore/Accounts/LoopbackAuthListener.h"

#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Support/SignalWait.h"

#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace vt {
namespace {
// Limit of the single read. Path and query stand in the request's first line, so headers cut off
// here are not missed.
constexpr qint64 maxRequestBytes = 8192;
// How long a connection outliving its listener may take to hand its page to the browser.
constexpr std::chrono::seconds orphanDeliveryLimit{10};
}

LoopbackAuthListener::LoopbackAuthListener(std::optional<quint16> port, QObject* parent)
    : QObject(parent), port_(port) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) handle(socket);
    });
}

LoopbackAuthListener::~LoopbackAuthListener() {
    // The sign-in may end (and drop the listener) before the page written to the browser
    // has left the socket: let open connections deliver what they buffered, then go.
    const auto sockets = findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly);
    // These are the sockets that handle() made direct children of this listener.
    for (QTcpSocket* socket : sockets) {
        if (socket->state() == QAbstractSocket::UnconnectedState) continue; // goes with us
        // Must come before disconnectFromHost(), which can emit disconnected at once and would
        // then run handle()'s lambda on an object being destroyed.
        socket->disconnect(this); // nothing more reaches this listener
        // Without this the QObject destructor would delete the socket together with its unsent
        // page.
        socket->setParent(nullptr);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so the timer lapses if the socket is deleted earlier.
        QTimer::singleShot(orphanDeliveryLimit, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Closes only after the buffered bytes are written, unlike abort().
        socket->disconnectFromHost();
    }
}

// Port 0 lets the system choose a free port, so the number returned is the one really bound.
quint16 LoopbackAuthListener::start() {
    // The redirect address is http://127.0.0.1:port: nothing else needs to reach us.
    if (!server_.listen(QHostAddress::LocalHost, port_.value_or(0))) throw LoopbackListenerError(server_.errorString());
    return server_.serverPort();
}

bool LoopbackAuthListener::isLoopbackPeer(const QHostAddress& address) {
    QHostAddress a = address;
    // A scope id would become part of the text, as in "::1%lo", and defeat the comparison below.
    a.setScopeId(QString());
    static const QHostAddress v4(QStringLiteral("127.0.0.1"));
    static const QHostAddress v6(QStringLiteral("::1"));
    static const QHostAddress mapped(QStringLiteral("::ffff:127.0.0.1"));
    const QString text = a.toString();
    return text == v4.toString() || text == v6.toString() || text == mapped.toString();
}

// "GET /?code=a%2Bb&state=x HTTP/1.1" gives the path "/" and the query code = "a+b", state = "x".
// The method and the HTTP version are not checked.
std::optional<LoopbackAuthListener::Request> LoopbackAuthListener::parseRequest(const QByteArray& request) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(request);
    if (decoder.hasError()) return std::nullopt;
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return std::nullopt;
    const QStringList parts = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) return std::nullopt;
    // Scheme and host are only there to let QUrl split the target into path and query.
    const QUrl url(QStringLiteral("http://127.0.0.1") + (parts[1].startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                       parts[1],
                   QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    Request out;
    out.path = url.path(QUrl::FullyDecoded);
    if (out.path.isEmpty()) out.path = QStringLiteral("/");
    if (!url.hasQuery()) return out;
    // Split while still encoded, so that a %26 inside a value does not count as a separator.
    const QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // Percent-decoded; "+" stays a plus sign, as in a URL's query items.
        auto decode = [](const QString& s) { return QUrl::fromPercentEncoding(s.toUtf8()); };
        // The last item for a key decides: "code=1&code=2" gives 2, and "code=1&code" leaves no
        // code at all.
        if (eq < 0) {
            out.query.remove(decode(item));
        } else {
            out.query.insert(decode(item.left(eq)), decode(item.mid(eq + 1)));
        }
    }
    return out;
}

std::optional<LoopbackAuthListener::QueryMap> LoopbackAuthListener::parseQuery(const QByteArray& request) {
    if (auto parsed = parseRequest(request)) return std::move(parsed->query);
    return std::nullopt;
}

void LoopbackAuthListener::expectRedirect(const QString& path, const QString& state) {
    expected_ = Expectation{path, state};
}

QByteArray LoopbackAuthListener::replyFor(bool accepted) {
    const QByteArray page = accepted ? QStringLiteral("<h2>로그인 완료</h2><p>vellumtape로 돌아가세요.</p>").toUtf8()
                                     : QStringLiteral("<h2>로그인 실패</h2><p>다시 시도해 주세요.</p>").toUtf8();
    // The status is 200 for the failure page too. The length counts UTF-8 bytes, not characters,
    // because the page is already encoded.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(page.size()) +
           "\r\nConnection: close\r\n\r\n" + page;
}

void LoopbackAuthListener::handle(QTcpSocket* socket) {
    // A pending connection belongs to the server at first; as our child it can be found and
    // released by the destructor.
    socket->setParent(this);
    // One receive is the whole request; a peer that closes without sending is an empty one.
    auto done = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, done] {
        if (*done) return;
        *done = true;
        answer(socket, socket->read(maxRequestBytes));
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, done] {
        if (!*done) {
            *done = true;
            answer(socket, {});
        }
        socket->deleteLater();
    });
    // Data that arrived before readyRead was connected may not be signalled again, so it is read
    // here.
    if (socket->bytesAvailable() > 0) {
        *done = true;
        answer(socket, socket->read(maxRequestBytes));
    }
}

void LoopbackAuthListener::answer(QTcpSocket* socket, const QByteArray& request) {
    const bool loopback = isLoopbackPeer(socket->peerAddress());
    const auto parsed = parseRequest(request);
    const QueryMap map = parsed ? parsed->query : QueryMap();
    // Separate from settles: the expected redirect with an error and no code settles as cancelled,
    // while a code with the wrong state gets the failure page and settles nothing.
    const bool accepted = loopback && !map.isEmpty() && map.contains(QStringLiteral("code"));
    // With a redirect named, only that redirect (its path and its state) may end the
    // wait; anything else is answered and the listener keeps waiting.
    const bool settles = !expected_ || (loopback && parsed && parsed->path == expected_->path &&
                                        map.contains(QStringLiteral("state")) &&
                                        map.value(QStringLiteral("state")) == expected_->state);
    // A peer that has already closed gets no page, but its request can still settle the wait.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        const QByteArray reply = replyFor(accepted && settles);
        auto remaining = std::make_shared<qint64>(reply.size());
        // The page may leave in several pieces, so the connection is closed only when all its
        // bytes are counted.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket, remaining](qint64 n) {
            *remaining -= n;
            if (*remaining <= 0) socket->disconnectFromHost();
        });
        socket->write(reply);
    }
    // Comes last, after the page is in the socket's buffer: settling may let the sign-in go on and
    // drop this listener.
    if (settles) finish(accepted ? std::optional<QueryMap>(map) : std::nullopt);
}

void LoopbackAuthListener::cancel() { finish(std::nullopt); }

void LoopbackAuthListener::finish(std::optional<QueryMap> map) {
    if (settled_) return;
    settled_ = true;
    // Stored before the signal, because the woken waiter reads it.
    result_ = std::move(map);
    server_.close();
    emit settled();
}

QCoro::Task<LoopbackAuthListener::QueryMap> LoopbackAuthListener::waitForRedirect() {
    // A redirect may settle the listener before anyone waits; the signal would then never come
    // again.
    if (!settled_) co_await nextSignal(this, &LoopbackAuthListener::settled);
    if (!result_) throw GoogleAuthError::cancelled();
    QueryMap copy = *result_; // handed out by value: later waits get it too
    co_return copy;
}

} // namespace vt
