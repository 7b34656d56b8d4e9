/*
 * Runs LiveClient against a local HTTP server whose webhooks answer with scripted replies, so both
 * sides of each call can be checked. A test queues a reply, awaits the call, then looks at the
 * result or at the request the server recorded. The token call and the question call share the
 * mapping of a 403 reply, but differ in what they send and in which reply bodies they accept.
 */
#include "VellumtapeCore/Live/LiveClient.h"
#include "VellumtapeCore/Transcription/TranscriptionError.h"
#include "tests/fakes/FakeLiveWebhooks.h"
#include "tests/support/Await.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;
using vt::test::FakeLiveWebhooks;
using vt::test::LocalHttpServer;

namespace {

// Takes the token by value, so the coroutine holds its own copy for as long as the task lives.
QCoro::Task<std::optional<QString>> idToken(std::optional<QString> token) { co_return token; }

// The order of the members matters: the webhooks attach to the server, and the client takes its
// base URL, so the server must be built first and destroyed last.
struct LiveClientTest : ::testing::Test {
    LocalHttpServer server;
    FakeLiveWebhooks webhooks{server};
    LiveClient client{server.baseUrl(), [] { return idToken(QStringLiteral("id-123")); }};
};

// Gives an empty optional when the call succeeds, so a missing failure shows up as a mismatch with
// the expected code. Exceptions not caught as TranscriptionError pass through to the test.
template <typename F>
std::optional<TranscriptionErrorCode> codeOf(F&& run) {
    try {
        run();
    } catch (const TranscriptionError& e) {
        return e.code();
    }
    return std::nullopt;
}

} // namespace

TEST_F(LiveClientTest, IssuesATokenFromAnEmptyObject) {
    EXPECT_EQ(await(client.fetchRealtimeToken()), QStringLiteral("tok-1"));
    const auto requests = server.requestsTo(QLatin1String(FakeLiveWebhooks::tokenPath));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].body, QByteArray("{}"));
    EXPECT_TRUE(requests[0].header("x-vellumtape-idtoken").isEmpty()) << "the token call carries no credential";
}

TEST_F(LiveClientTest, TokenFailuresFollowTheSharedRules) {
    // The last three replies have status-free bodies that parse as JSON but hold no usable token:
    // an empty one, an object without the member, and an array. All three give the same code.
    const struct {
        LocalHttpServer::Response reply;
        TranscriptionErrorCode code;
    } cases[] = {
        {LocalHttpServer::Response::text("forbidden", 403), TranscriptionErrorCode::unreachable},
        {LocalHttpServer::Response::text("boom", 500), TranscriptionErrorCode::serverError},
        {LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("token"), QString()}}), TranscriptionErrorCode::failed},
        {LocalHttpServer::Response::json(QJsonObject{}), TranscriptionErrorCode::failed},
        {LocalHttpServer::Response::json(QJsonArray{QStringLiteral("tok")}), TranscriptionErrorCode::failed},
    };
    for (const auto& c : cases) {
        webhooks.tokenReplies.push_back(c.reply);
        EXPECT_EQ(codeOf([&] { await(client.fetchRealtimeToken()); }), c.code) << c.reply.body.toStdString();
    }
    // codeOf() keeps only the code, so the request is made once more to read the message shown to
    // the user.
    try {
        webhooks.tokenReplies.push_back(LocalHttpServer::Response::json(QJsonObject{}));
        await(client.fetchRealtimeToken());
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("전사 실패: 토큰이 비어 있습니다"));
    }
    // Text that does not parse as JSON raises another exception than the array above, which parses
    // but has the wrong shape.
    webhooks.tokenReplies.push_back(LocalHttpServer::Response::text("not json"));
    EXPECT_THROW(await(client.fetchRealtimeToken()), ReplyDecodingError);
}

TEST_F(LiveClientTest, AQuestionCarriesItsMembersAndTheIdTokenWhenThereIsOne) {
    const auto answer = await(client.ask(QStringLiteral("[00:01] 안녕하세요"), QStringLiteral("요약해줘"),
                                         {{QStringLiteral("user"), QStringLiteral("앞 질문")}}, {QStringLiteral("김철수")},
                                         {QStringLiteral("결제")}, QStringLiteral("지시 {question}")));
    EXPECT_TRUE(answer.text.contains(QStringLiteral("[00:01]")));
    const auto requests = webhooks.summaryRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("x-vellumtape-idtoken"), QByteArray("id-123"));
    const QJsonObject body = requests[0].json().toObject();
    // The placeholder goes out as written; the client does not put the question in its place.
    EXPECT_EQ(body.value(QStringLiteral("instructions")).toString(), QStringLiteral("지시 {question}"));
    EXPECT_EQ(body.value(QStringLiteral("history")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("text"), QStringLiteral("앞 질문")}}}));
    EXPECT_EQ(body.value(QStringLiteral("attendees")).toArray(), QJsonArray{QStringLiteral("김철수")});
    EXPECT_EQ(body.value(QStringLiteral("keywords")).toArray(), QJsonArray{QStringLiteral("결제")});

    LiveClient anonymous(server.baseUrl(), [] { return idToken(std::nullopt); });
    await(anonymous.ask(QStringLiteral("[00:01] x"), QStringLiteral("q"), {}, {}, {}, QString()));
    // Looks for the header itself, because an empty header value would also read as empty. Without
    // a token the header must be left out.
    EXPECT_FALSE(webhooks.summaryRequests().last().headers.contains("x-vellumtape-idtoken"));
}

TEST_F(LiveClientTest, AnswerRepliesWithoutTextFailAndAnEmptyTextComesBack) {
    // An empty text is an answer and comes back as such. A reply that lacks the text member, as
    // the next one does, cannot be decoded.
    webhooks.summaryReplies.push_back(LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("text"), QString()}}));
    EXPECT_EQ(await(client.ask({}, QStringLiteral("q"), {}, {}, {}, {})).text, QString());
    webhooks.summaryReplies.push_back(LocalHttpServer::Response::json(QJsonObject{{QStringLiteral("answer"), QStringLiteral("x")}}));
    EXPECT_THROW(await(client.ask({}, QStringLiteral("q"), {}, {}, {}, {})), ReplyDecodingError);
    webhooks.summaryReplies.push_back(LocalHttpServer::Response::text("nope", 403));
    EXPECT_EQ(codeOf([&] { await(client.ask({}, QStringLiteral("q"), {}, {}, {}, {})); }), TranscriptionErrorCode::unreachable);
}
