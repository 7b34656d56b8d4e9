/*
 * Plays a browser against LoopbackAuthListener over real loopback sockets, and checks its static
 * parsing, peer and reply functions directly. The usual order is start() for the port, optionally
 * expectRedirect(), a request through callRedirect, then await on waitForRedirect(). Client and
 * listener live on one thread, so spinUntil and await do the waiting while Qt events are delivered
 * to both. Without expectRedirect() the first request settles the listener, whatever it holds;
 * with it, a request has to match first.
 */
#include "VellumtapeCore/Accounts/GoogleAuthError.h"
#include "VellumtapeCore/Accounts/LoopbackAuthListener.h"
#include "tests/support/Await.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;
using vt::test::spinUntil;
using QueryMap = LoopbackAuthListener::QueryMap;

namespace {

// Plays the browser: one request on a raw socket, the whole reply back.
QByteArray callRedirect(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A refused connection also ends in UnconnectedState, so both outcomes stop the wait. The
    // refusal then gives an empty reply, which is how a test sees that the port is closed.
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState ||
                                socket.state() == QAbstractSocket::UnconnectedState; }))
        return {};
    if (socket.state() != QAbstractSocket::ConnectedState) return {};
    socket.write(request);
    QByteArray reply;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    // The reply counts as complete when the listener closes the connection; nothing here looks at
    // Content-Length. The readAll after it picks up bytes not yet handed over by readyRead.
    spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    reply += socket.readAll();
    return reply;
}

// Only a GoogleAuthError is caught. A normal result gives false, and an exception of another type
// escapes and fails the test by itself.
bool endsCancelled(LoopbackAuthListener& l) {
    try {
        await(l.waitForRedirect());
    } catch (const GoogleAuthError& e) {
        return e.code() == GoogleAuthErrorCode::cancelled;
    }
    return false;
}

} // namespace

TEST(LoopbackAuthListener, ParsesTheRequestTarget) {
    struct Case {
        QByteArray request;
        std::optional<QueryMap> expected;
    };
    // An empty map means a readable request without usable parameters, while nullopt means the
    // request could not be read at all. For a repeated key the last one wins, even when it has no
    // "=": code=1&code leaves no code, whereas code= keeps an empty one. Percent escapes are
    // decoded but "+" stays a plus, so 4%2F0A%2Bb%20c becomes "4/0A+b c". Bytes that are not UTF-8
    // make the whole request unreadable.
    const Case cases[] = {
        {"GET /?state=abc&code=xyz HTTP/1.1\r\nHost: x\r\n\r\n", QueryMap{{"state", "abc"}, {"code", "xyz"}}},
        {"GET /?code=1&code=2 HTTP/1.1\r\n\r\n", QueryMap{{"code", "2"}}},
        {"GET /?code=1&code HTTP/1.1\r\n\r\n", QueryMap{}},
        {"GET /?code= HTTP/1.1\r\n\r\n", QueryMap{{"code", ""}}},
        {"GET /?code=4%2F0A%2Bb%20c HTTP/1.1\r\n\r\n", QueryMap{{"code", "4/0A+b c"}}},
        {"GET /?code=a+b HTTP/1.1\r\n\r\n", QueryMap{{"code", "a+b"}}},
        {"GET /callback/path?error=access_denied&state=s HTTP/1.1\r\n\r\n", QueryMap{{"error", "access_denied"}, {"state", "s"}}},
        {"GET / HTTP/1.1\r\n\r\n", QueryMap{}},
        {"GET\r\n\r\n", std::nullopt},
        {"", std::nullopt},
        {"\r\n\r\n", std::nullopt},
        {QByteArray("GET /?code=\xff\xfe HTTP/1.1\r\n\r\n"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LoopbackAuthListener::parseQuery(c.request), c.expected) << c.request.constData();
}

TEST(LoopbackAuthListener, OnlyTheLoopbackAddressesThemselvesPassThePeerTest) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},       {"::1", true},           {"::ffff:127.0.0.1", true}, {"192.168.0.10", false},
        {"127.0.0.2", false},      {"fe80::1", false},      {"2001:db8::1", false},     {"fe80::1%eth0", false},
        {"::ffff:192.168.0.1", false}, {"0.0.0.0", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(LoopbackAuthListener::isLoopbackPeer(QHostAddress(QString::fromLatin1(text))), expected) << text;
    // A scope id on ::1 must not turn the local machine into a stranger.
    QHostAddress scoped(QStringLiteral("::1"));
    scoped.setScopeId(QStringLiteral("lo"));
    EXPECT_TRUE(LoopbackAuthListener::isLoopbackPeer(scoped));
}

TEST(LoopbackAuthListener, TheTwoPagesHaveTheirExactLengths) {
    // The length counts UTF-8 bytes, three for each Hangul syllable. The success page has 25 bytes
    // of heading and 37 of paragraph, 62 together; the failure page has 25 and 34, 59 together.
    // Changing either text changes its number.
    EXPECT_TRUE(LoopbackAuthListener::replyFor(true).contains("Content-Length: 62\r\n"));
    EXPECT_TRUE(LoopbackAuthListener::replyFor(false).contains("Content-Length: 59\r\n"));
    EXPECT_TRUE(LoopbackAuthListener::replyFor(true).startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(LoopbackAuthListener::replyFor(false).endsWith("<h2>로그인 실패</h2><p>다시 시도해 주세요.</p>"));
}

TEST(LoopbackAuthListener, AcceptsOneRedirectAndStopsListening) {
    LoopbackAuthListener listener;
    const quint16 port = listener.start();
    ASSERT_NE(port, 0);
    const QByteArray reply = callRedirect(port, "GET /?state=abc&code=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(reply, LoopbackAuthListener::replyFor(true));
    EXPECT_TRUE(reply.endsWith("<h2>로그인 완료</h2><p>vellumtape로 돌아가세요.</p>"));
    // The result arrived before anyone waited: the first wait gets it.
    EXPECT_EQ(await(listener.waitForRedirect()), (QueryMap{{"state", "abc"}, {"code", "xyz"}}));
    listener.cancel(); // too late to change anything
    EXPECT_EQ(await(listener.waitForRedirect()), (QueryMap{{"state", "abc"}, {"code", "xyz"}}));
    EXPECT_FALSE(listener.isListening());
    // The port is closed by now, so the connection is refused and callRedirect returns nothing.
    EXPECT_TRUE(callRedirect(port, "GET /?code=again HTTP/1.1\r\n\r\n").isEmpty());
}

TEST(LoopbackAuthListener, RefusedRedirectsGetTheFailurePageAndEndCancelled) {
    for (const QByteArray& request : {QByteArray("GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n"),
                                     QByteArray("GET / HTTP/1.1\r\n\r\n"), QByteArray("hello\r\n\r\n"),
                                     QByteArray("GET /?code=1&code HTTP/1.1\r\n\r\n")}) {
        // Each request needs its own listener, because with no expected redirect even "hello"
        // settles it.
        LoopbackAuthListener listener;
        const quint16 port = listener.start();
        EXPECT_EQ(callRedirect(port, request), LoopbackAuthListener::replyFor(false)) << request.constData();
        EXPECT_TRUE(endsCancelled(listener)) << request.constData();
    }
}

TEST(LoopbackAuthListener, CancelEndsAWaitingCaller) {
    LoopbackAuthListener listener;
    listener.start();
    // The cancel has to come from the event loop while await is already waiting. With the listener
    // as context object, the timer cannot fire after the listener is gone.
    QTimer::singleShot(20, &listener, [&] { listener.cancel(); });
    EXPECT_TRUE(endsCancelled(listener));
    EXPECT_FALSE(listener.isListening());
}

TEST(LoopbackAuthListener, ListensOnTheIPv4LoopbackOnlyAndReportsATakenPort) {
    LoopbackAuthListener first;
    const quint16 port = first.start();
    QTcpServer probe;
    // Another interface can still take the port: we hold 127.0.0.1 alone.
    EXPECT_TRUE(probe.listen(QHostAddress::AnyIPv6, port) || probe.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
    LoopbackAuthListener second(port);
    EXPECT_THROW(second.start(), LoopbackListenerError);
}

// Any local process can reach the port: only the redirect the sign-in waits for (its path
// and its state) ends the wait; stray, empty and forged requests get the failure page.
TEST(LoopbackAuthListener, OnlyTheExpectedRedirectSettles) {
    LoopbackAuthListener listener;
    const quint16 port = listener.start();
    // From here a request needs both the path "/" and this state to settle the listener.
    listener.expectRedirect("/", "s3cr3t");
    const QByteArray refused = LoopbackAuthListener::replyFor(false);
    // Each stray breaks the rule in its own way: wrong path, wrong state, no state, right state on
    // a wrong path, and no HTTP request at all.
    for (const QByteArray& stray : {QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n"),
                                    QByteArray("GET /?state=forged&code=evil HTTP/1.1\r\n\r\n"),
                                    QByteArray("GET /?code=evil HTTP/1.1\r\n\r\n"),
                                    QByteArray("GET /other?state=s3cr3t&code=evil HTTP/1.1\r\n\r\n"),
                                    QByteArray("hello\r\n\r\n")}) {
        EXPECT_EQ(callRedirect(port, stray), refused) << stray.constData();
        EXPECT_FALSE(listener.isSettled()) << stray.constData();
    }
    // A connection closed without a request.
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        // The client can be connected before the listener has accepted its side. Waiting for the
        // accepted socket to appear among the listener's children keeps the later check for an
        // empty list from passing too early.
        ASSERT_TRUE(spinUntil([&] { return !listener.findChildren<QTcpSocket*>().isEmpty(); }));
        socket.disconnectFromHost();
        // The listener drops its end once it has seen the connection close.
        ASSERT_TRUE(spinUntil([&] { return listener.findChildren<QTcpSocket*>().isEmpty(); }));
    }
    EXPECT_FALSE(listener.isSettled());
    EXPECT_TRUE(listener.isListening());

    const QByteArray reply = callRedirect(port, "GET /?state=s3cr3t&code=real HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply, LoopbackAuthListener::replyFor(true));
    EXPECT_EQ(await(listener.waitForRedirect()), (QueryMap{{"state", "s3cr3t"}, {"code", "real"}}));
    EXPECT_FALSE(listener.isListening());
}

TEST(LoopbackAuthListener, TheUsersRefusalWithTheRightStateEndsCancelled) {
    LoopbackAuthListener listener;
    const quint16 port = listener.start();
    listener.expectRedirect("/", "s");
    // An error with the matching state is a genuine answer, so unlike the strays above it settles
    // the listener.
    EXPECT_EQ(callRedirect(port, "GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n"),
              LoopbackAuthListener::replyFor(false));
    EXPECT_TRUE(endsCancelled(listener));
}
