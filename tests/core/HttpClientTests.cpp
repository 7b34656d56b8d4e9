/*
 * Runs HttpClient requests against local test servers and checks what a caller gets back: a
 * response when the server answered, even with an error or redirect status, and an
 * HttpTransportError with a kind when the request failed without one. Most tests take the same
 * path: set a route or fallback on a LocalHttpServer, build a request from its baseUrl, drive the
 * send coroutine to its end with await, then compare the response with what the server recorded.
 * The failure kinds are also passed to WorkflowReachability, which must sort them into
 * unreachable, unanswered or neither. Servers and requests are locals, so a handler that captures
 * by reference depends on the test body still running.
 */
#include "VellumtapeCore/Net/HttpClient.h"
#include "tests/fakes/LocalHttpServer.h"
#include "tests/support/Await.h"
#include "tests/support/UnansweredPort.h"

#include <QBuffer>
#include <QTcpServer>
#include <QCoreApplication>
#include <QTimer>

#include <thread>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::LocalHttpServer;

namespace {
// Turns the HttpTransportError that the task throws into its kind, so that tests can compare kinds
// directly. The task is moved into await and so is used up by one call. An exception of another
// type is not caught here and reaches the test.
TransportErrorKind transportKind(QCoro::Task<HttpResponse>&& task) {
    try {
        vt::test::await(std::move(task));
    } catch (const HttpTransportError& e) {
        return e.code();
    }
    // ADD_FAILURE records the failure without returning, which leaves this function to return some
    // kind to its caller.
    ADD_FAILURE() << "expected a transport error";
    return TransportErrorKind::other;
}
} // namespace

TEST(HttpClient, ErrorStatusesComeBackAsResponses) {
    LocalHttpServer server;
    // Echoing the body under status 500 lets one exchange show both that the request body arrived
    // and that an error status does not throw.
    server.route("POST", "/echo", [](const LocalHttpServer::Request& r) {
        auto resp = LocalHttpServer::Response::text("body:" + r.body, 500);
        resp.headers.push_back({"X-Extra", "yes"});
        return resp;
    });
    HttpRequest req;
    req.method = "POST";
    req.url = server.baseUrl().resolved(QUrl("echo"));
    req.body = "hello";
    req.headers.push_back({"Content-Type", "text/plain"});
    const HttpResponse resp = vt::test::await(HttpClient().send(req));
    EXPECT_EQ(resp.status, 500);
    EXPECT_EQ(resp.body, QByteArray("body:hello"));
    // The server set "X-Extra" and the lookup asks for "x-extra": header names are matched without
    // regard to case.
    EXPECT_EQ(resp.header("x-extra"), QByteArray("yes"));
    EXPECT_FALSE(resp.isSuccess());
    // An ASSERT, since the next line indexes the first request and must not run on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("content-type"), QByteArray("text/plain"));
}

// A time-out is told apart from a cancel, and a server that took the request and did not
// answer in time from a host that was never reached: only the latter is off the network.
TEST(HttpClient, TimeoutIsToldApartFromCancel) {
    LocalHttpServer server;
    // A handler that returns nullopt takes the request and sends no answer. Both methods need a
    // route, as the loop below sends each of them.
    server.route("GET", "/hang", [](const auto&) { return std::nullopt; });
    server.route("POST", "/hang", [](const auto&) { return std::nullopt; });
    HttpRequest req;
    req.url = server.baseUrl().resolved(QUrl("hang"));
    // The GET, the POST and the silent port each run until this limit, so it adds directly to the
    // test's running time.
    req.timeoutMs = 200;
    for (const QByteArray method : {"GET", "POST"}) {
        SCOPED_TRACE(method.toStdString());
        HttpRequest answered = req;
        answered.method = method;
        if (method == "POST") answered.body = "{}";
        // The server had the request in hand, so it may have acted on it. That is why this kind
        // must count as unanswered and not as unreachable.
        const auto unanswered = transportKind(HttpClient().send(answered));
        EXPECT_EQ(unanswered, TransportErrorKind::noAnswer);
        EXPECT_FALSE(WorkflowReachability::isUnreachable(unanswered));
        EXPECT_TRUE(WorkflowReachability::isUnanswered(unanswered));
    }
    vt::test::UnansweredPort silent;
    ASSERT_TRUE(silent.isValid());
    // The copy keeps the 200 ms limit; only the target changes, so the different kind comes from
    // the connection never being made.
    HttpRequest never = req;
    never.url = silent.url("/hang");
    const auto unconnected = transportKind(HttpClient().send(never));
    EXPECT_EQ(unconnected, TransportErrorKind::timedOut);
    EXPECT_TRUE(WorkflowReachability::isUnreachable(unconnected));
    EXPECT_FALSE(WorkflowReachability::isUnanswered(unconnected));

    CancelSource source;
    // Raised well above the 100 ms of the cancel below, so that the time-out cannot end the
    // request first.
    req.timeoutMs = 30000;
    // The timer fires from the event loop, which turns while the next line awaits, so it has to be
    // started before that.
    QTimer::singleShot(100, [&] { source.cancel(); });
    EXPECT_EQ(transportKind(HttpClient().send(req, source.token())), TransportErrorKind::cancelled);
}

TEST(HttpClient, RefusedAndUnknownHostsAreUnreachable) {
    // Port 0 makes the system pick a free port. Closing the listener again leaves a number on
    // which nothing listens, so a connection to it is refused. The number is read before close(),
    // because a server that is not listening reports port 0.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    HttpRequest req;
    req.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    const auto refused = transportKind(HttpClient().send(req));
    EXPECT_EQ(refused, TransportErrorKind::connectionRefused);
    EXPECT_TRUE(WorkflowReachability::isUnreachable(refused));
    // The top-level domain .invalid is reserved and does not resolve in the public DNS. Two kinds
    // are accepted below, since a machine without a network may report that instead of a failed
    // lookup.
    req.url = QUrl(QStringLiteral("http://no-such-host.invalid/"));
    const auto unknown = transportKind(HttpClient().send(req));
    EXPECT_TRUE(unknown == TransportErrorKind::hostNotFound || unknown == TransportErrorKind::noConnection);
    EXPECT_TRUE(WorkflowReachability::isUnreachable(unknown));
    // The check also takes an HTTP status: 403 counts as unreachable although a server answered,
    // while 404 does not. A cancel is the caller's own doing and says nothing about the network.
    EXPECT_TRUE(WorkflowReachability::isUnreachable(403));
    EXPECT_FALSE(WorkflowReachability::isUnreachable(404));
    EXPECT_FALSE(WorkflowReachability::isUnreachable(TransportErrorKind::cancelled));
}

TEST(HttpClient, EncodesFormAndQueryValuesCompletely) {
    // Letters and ~ _ . - stay as they are. A space becomes %20 and a literal plus %2B, because
    // form decoders read a bare plus as a space.
    EXPECT_EQ(HttpClient::percentEncode(QStringLiteral("a+b/c d=e&f~_.-")), QStringLiteral("a%2Bb%2Fc%20d%3De%26f~_.-"));
    // One Hangul syllable is three bytes in UTF-8, EA B9 80, and each byte is escaped by itself.
    EXPECT_EQ(HttpClient::percentEncode(QStringLiteral("김")), QStringLiteral("%EA%B9%80"));
    // Only names and values are escaped; the = and & that join them stay bare. So "4/0A+x" becomes
    // "4%2F0A%2Bx", and the pairs keep their order.
    EXPECT_EQ(HttpClient::formBody({{"code", "4/0A+x"}, {"redirect_uri", "http://127.0.0.1:5/cb"}}),
              QByteArray("code=4%2F0A%2Bx&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb"));

    LocalHttpServer server;
    server.route("GET", "/q", [](const auto&) { return LocalHttpServer::Response::text("ok"); });
    HttpRequest req;
    req.url = HttpClient::withQuery(server.baseUrl().resolved(QUrl("q")), {{"job_id", "a+b/c"}});
    vt::test::await(HttpClient().send(req));
    ASSERT_EQ(server.requests().size(), 1);
    // Compares the target as the server received it: the URL type must neither decode %2B back to
    // a plus nor escape it again to %252B.
    EXPECT_EQ(server.requests()[0].target, QByteArray("/q?job_id=a%2Bb%2Fc"));
}

TEST(HttpClient, StreamsABodyFromADevice) {
    LocalHttpServer server;
    // The payload of 200000 bytes is far above this limit, so the server counts the body without
    // keeping it. The checks below therefore read bodySize and expect an empty body.
    server.setMaxBodyInMemory(1024);
    server.route("PUT", "/up", [](const auto&) { return LocalHttpServer::Response::text("", 201); });
    QByteArray payload(200000, 'z');
    auto device = std::make_shared<QBuffer>();
    // The data is set before open(), because QBuffer ignores setData() while it is open.
    device->setData(payload);
    device->open(QIODevice::ReadOnly);
    qint64 lastSent = 0;
    HttpRequest req;
    req.method = "PUT";
    req.url = server.baseUrl().resolved(QUrl("up"));
    req.bodyDevice = device;
    // Each report overwrites the last, so after the await lastSent holds the final one, which must
    // be the whole payload.
    req.onUploadProgress = [&](qint64 sent, qint64) { lastSent = sent; };
    EXPECT_EQ(vt::test::await(HttpClient().send(req)).status, 201);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].bodySize, payload.size());
    EXPECT_TRUE(server.requests()[0].body.isEmpty());
    EXPECT_EQ(lastSent, payload.size());
}

// A request that carries a credential or a body never follows a redirect to another
// origin (the credential would go along, and a 307 or 308 sends the body again); a plain
// GET follows it (downloads from a CDN).
TEST(HttpClient, CredentialsAndBodiesNeverFollowARedirectToAnotherOrigin) {
    // The two servers listen on different ports, and a port is part of an origin, so a redirect
    // from one to the other leaves the origin.
    LocalHttpServer elsewhere;
    elsewhere.setFallback([](const LocalHttpServer::Request&) { return LocalHttpServer::Response::text("stolen"); });
    LocalHttpServer server;
    int redirectStatus = 307;
    // The handler captures redirectStatus by reference, so the loop below changes the answer of
    // this one server without setting it up again.
    server.setFallback([&](const LocalHttpServer::Request&) {
        LocalHttpServer::Response redirect = LocalHttpServer::Response::text("", redirectStatus);
        redirect.headers.emplace_back("Location", elsewhere.baseUrl().resolved(QUrl("steal")).toString().toUtf8());
        return redirect;
    });
    // The rows with Accept carry no credential, so there the body alone must stop the redirect.
    // The GET with Authorization has no body, so there the header alone must. Only the last row
    // has neither and follows.
    const struct {
        QByteArray method;
        QByteArray header;
        QByteArray body;
        bool follows;
    } cases[] = {
        {"POST", "Authorization", "transcript", false},
        {"POST", "X-Vellumtape-IdToken", "transcript", false},
        {"POST", "Cookie", "transcript", false},
        {"POST", "Accept", "refresh_token=1%2F%2F0secret", false},
        {"PUT", "Accept", "audio", false},
        {"GET", "Authorization", "", false},
        {"GET", "Accept", "", true},
    };
    for (const int status : {301, 302, 303, 307, 308}) {
        redirectStatus = status;
        for (const auto& c : cases) {
            // The list of requests grows over all rounds, so each case compares with the count
            // just before it. A redirect that is not followed comes back as the response itself,
            // for example with status 307, and leaves the count unchanged.
            const qsizetype before = elsewhere.requests().size();
            vt::HttpRequest request;
            request.method = c.method;
            request.url = server.baseUrl().resolved(QUrl("moved"));
            request.headers = {{c.header, "secret"}};
            request.body = c.body;
            const vt::HttpResponse response = vt::test::await(vt::HttpClient().send(request));
            const std::string name = std::to_string(status) + " " + c.method.toStdString() + " " + c.header.toStdString();
            EXPECT_EQ(response.status, c.follows ? 200 : status) << name;
            EXPECT_EQ(elsewhere.requests().size(), before + (c.follows ? 1 : 0)) << name;
        }
    }
}

// A cancel, from whichever thread, ends a request the server holds at once: the next
// turns of the event loop end it, with no timer left to run.
TEST(HttpClient, ACancelEndsAHeldRequestAtOnce) {
    LocalHttpServer server;
    server.route("GET", "/hang", [](const auto&) { return std::nullopt; });
    HttpRequest req;
    req.url = server.baseUrl().resolved(QUrl("hang"));
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "cancelled from another thread" : "cancelled on the request's thread");
        CancelSource source;
        bool ended = false;
        TransportErrorKind kind = TransportErrorKind::other;
        const qsizetype before = server.requests().size();
        // The coroutine holds references to the locals of this round, so it has to finish before
        // the round ends. It sets ended whether the request threw or not; kind stays at other if
        // it did not throw, which fails the last check.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                co_await HttpClient().send(req, source.token());
            } catch (const HttpTransportError& e) {
                kind = e.code();
            }
            ended = true;
        };
        auto task = run();
        // Cancelling before the server has the request would test a request still being set up and
        // not a held one.
        ASSERT_TRUE(vt::test::spinUntil([&] { return server.requests().size() > before; }));
        // The join blocks the request's thread until cancel() has returned, so cancel() must not
        // wait for that thread. The request can end only when the loop turns below.
        if (otherThread) std::thread([&] { source.cancel(); }).join();
        else source.cancel();
        // processEvents handles what is pending and does not wait for more, so a cancel noticed
        // only by a later timer would leave ended false after five turns.
        for (int turn = 0; turn < 5 && !ended; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        EXPECT_TRUE(ended);
        // The test has failed by now, but the coroutine must still end before source, ended and
        // kind go out of scope.
        if (!ended) {
            ASSERT_TRUE(vt::test::spinUntil([&] { return ended; }));
        }
        EXPECT_EQ(kind, TransportErrorKind::cancelled);
    }
}
