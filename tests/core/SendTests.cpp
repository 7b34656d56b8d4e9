/*
 * Covers sending from end to end: target keys, stored prompt and workflow JSON, the prompt text
 * rules and the webhook URL rule, then the JSON body built from ticked targets, and last the
 * client that posts such a body. The first two groups are plain value checks. The client tests
 * talk to a local fake server: a test sets the reply for a path, awaits one call, then checks the
 * acknowledgement or error text along with the requests the server recorded. Replies stay set
 * until replaced and recorded requests add up within a test, so the order of calls matters.
 */
#include "VellumtapeCore/Send/SendClient.h"
#include "VellumtapeCore/Send/SendPayload.h"
#include "VellumtapeCore/Send/SendTargets.h"

#include "VellumtapeCore/Net/HttpClient.h"
#include "tests/fakes/FakeWorkflowServer.h"
#include "tests/support/Await.h"
#include "tests/support/UnansweredPort.h"
#include "tests/support/TestHome.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeWorkflowServer;
using vt::test::LocalHttpServer;

namespace {

// Read once during static initialisation, before a test puts another base address in the
// environment.
const QString allowedHost = Config::n8nBaseURL().host();

// The note is the name between asterisks, so "요약" gives "*요약*", which the payload test compares.
SendPrompt prompt(const QString& name, bool selfOnly = false) {
    return SendPrompt{QUuid::createUuid(), name, name + QStringLiteral(" 지시\n{transcript}"), SendPromptOutput::file,
                      QStringLiteral("*") + name + QStringLiteral("*"), false, selfOnly};
}

} // namespace

TEST(SendTargetsTest, KeysReadFromTextAndBack) {
    const QString lower = QStringLiteral("0f8e4c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b");
    const auto key = SendTargetKey::fromRawValue(QStringLiteral("prompt:") + lower);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind(), SendTargetKey::Kind::prompt);
    // Ids are accepted in lower case but written in upper case, so one target has one stored text.
    EXPECT_EQ(key->rawValue(), QStringLiteral("prompt:") + lower.toUpper());
    // Leading colons are skipped before the kind is read.
    EXPECT_EQ(SendTargetKey::fromRawValue(QStringLiteral("::workflow:") + lower)->kind(), SendTargetKey::Kind::workflow);
    EXPECT_EQ(*SendTargetKey::fromRawValue(QStringLiteral("txt")), SendTargetKey::txt());
    EXPECT_EQ(*SendTargetKey::fromRawValue(QStringLiteral("audio")), SendTargetKey::audio());
    // The kind is part of a key's identity, so a prompt and a workflow sharing an id stay
    // distinct.
    EXPECT_NE(SendTargetKey::prompt(QUuid(lower)), SendTargetKey::workflow(QUuid(lower)));
    // Matching is exact: the kind is case-sensitive, a trailing space is refused, and so is an id
    // with one digit too many. "transcript" is no key here, although the store still understands
    // it in a saved list.
    for (const QString& bad : {QStringLiteral("transcript"), QStringLiteral("prompt:"), QStringLiteral("prompt:xyz"),
                               QStringLiteral("Prompt:") + lower, QStringLiteral("txt "), QStringLiteral("prompt:") + lower + "0"})
        EXPECT_FALSE(SendTargetKey::fromRawValue(bad)) << bad.toStdString();
}

TEST(SendTargetsTest, PromptAndWorkflowJson) {
    const QString id = QStringLiteral("0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B");
    // Holds just the three required fields, so the checks below show the default for each field
    // left out.
    QJsonObject minimal{{"id", id}, {"name", "소통회고"}, {"instructions", "x"}};
    auto p = SendPrompt::fromJson(minimal);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->output, SendPromptOutput::markdown);
    EXPECT_EQ(p->note, QString());
    EXPECT_FALSE(p->split);
    // With no selfOnly stored, the value comes from the name: 소통회고 is self-only, 요약 further down
    // is not. A stored value wins over the name, as the next check shows with false.
    EXPECT_TRUE(p->selfOnly);
    minimal["selfOnly"] = false;
    EXPECT_FALSE(SendPrompt::fromJson(minimal)->selfOnly);
    minimal["name"] = "요약";
    minimal.remove("selfOnly");
    EXPECT_FALSE(SendPrompt::fromJson(minimal)->selfOnly);
    EXPECT_EQ(SendPrompt::fromJson(p->toJson()), p);
    // Writing fills in all seven fields, defaults included, so a prompt read from minimal JSON no
    // longer depends on its name for selfOnly once it is saved.
    EXPECT_EQ(p->toJson().size(), 7);

    // A field that is present but unusable fails the whole prompt, whereas a missing optional one
    // gets its default. The string "true" is not taken for a boolean, nor 3 for an output.
    for (const auto& [key, value] : std::vector<std::pair<QString, QJsonValue>>{
             {"output", "html"}, {"output", 3}, {"split", "true"}, {"note", 1}, {"id", "nope"}, {"name", QJsonValue()}})
    {
        // Starts from a fresh copy so that each round has a single fault.
        QJsonObject o = minimal;
        o[key] = value;
        EXPECT_FALSE(SendPrompt::fromJson(o)) << key.toStdString();
    }
    QJsonObject noInstructions = minimal;
    noInstructions.remove("instructions");
    EXPECT_FALSE(SendPrompt::fromJson(noInstructions));

    const SendWorkflow w{QUuid(id), "정리", "https://x/y"};
    EXPECT_EQ(SendWorkflow::fromJson(w.toJson()), w);
    QJsonObject noUrl = w.toJson();
    noUrl.remove("url");
    EXPECT_FALSE(SendWorkflow::fromJson(noUrl));
}

TEST(SendTargetsTest, TailsTemplatesAndStyleSwaps) {
    const QString fileTail = SendPromptRules::tail(SendPromptOutput::file);
    // File output has no style line, so its tail goes straight from the transcript block to the
    // answer-only sentence. The code tail puts its style line between the two.
    EXPECT_EQ(fileTail, QStringLiteral("[회의록 시작]\n{transcript}\n[회의록 끝]\n\n") + SendPromptRules::answerOnly());
    EXPECT_EQ(SendPromptRules::templateText(SendPromptOutput::file), "\n\n" + fileTail);
    EXPECT_EQ(SendPromptRules::tail(SendPromptOutput::code),
              QStringLiteral("[회의록 시작]\n{transcript}\n[회의록 끝]\n\n") + *SendPromptRules::styleLine(SendPromptOutput::code)
                  + "\n" + SendPromptRules::answerOnly());

    const QString text = QStringLiteral("요약해줘\n") + fileTail;
    // Going from file to code has no old line to replace, so the new one is inserted ahead of the
    // answer-only sentence. Swapping back must give the very same text, or switching the output
    // back and forth would slowly alter a user's prompt.
    const QString asCode = SendPromptRules::swappingStyleLine(text, SendPromptOutput::file, SendPromptOutput::code);
    EXPECT_TRUE(asCode.endsWith(SendPromptRules::tail(SendPromptOutput::code)));
    EXPECT_EQ(SendPromptRules::swappingStyleLine(asCode, SendPromptOutput::code, SendPromptOutput::file), text);
    const QString asMarkdown = SendPromptRules::swappingStyleLine(asCode, SendPromptOutput::code, SendPromptOutput::markdown);
    EXPECT_TRUE(asMarkdown.endsWith(SendPromptRules::tail(SendPromptOutput::markdown)));

    const QString md = *SendPromptRules::styleLine(SendPromptOutput::markdown);
    // Without an answer-only sentence to insert before, the style line goes at the end after a
    // blank line.
    const QString once = SendPromptRules::swappingStyleLine("그냥", SendPromptOutput::file, SendPromptOutput::markdown);
    EXPECT_EQ(once, "그냥\n\n" + md);
    // The line is already there, so a second swap must not add another.
    EXPECT_EQ(SendPromptRules::swappingStyleLine(once, SendPromptOutput::file, SendPromptOutput::markdown), once);
    // The code line to be replaced is missing, which means the user removed it; the text is left
    // alone instead of getting a new line.
    EXPECT_EQ(SendPromptRules::swappingStyleLine("지운 글", SendPromptOutput::code, SendPromptOutput::markdown), "지운 글");
    // Each occurrence goes, along with the newline after it. The last one has no newline after it,
    // so the one that ends "b" remains and the result is "a\nb\n".
    EXPECT_EQ(SendPromptRules::swappingStyleLine("a\n" + md + "\nb\n" + md, SendPromptOutput::markdown, SendPromptOutput::file),
              "a\nb\n");
}

TEST(SendTargetsTest, WorkflowURLRule) {
    using R = WorkflowURLRule::Refusal;
    // An empty refusal means that the URL is allowed.
    struct Case { QString url; std::optional<R> refusal; };
    struct Base { QByteArray base; std::vector<Case> cases; };
    const QString h = allowedHost;
    const std::vector<Base> bases{
        // The build's https server: its host on https's default port only.
        {{}, {{" \n https://" + h + "/webhook/a \n", std::nullopt},
              {"HTTPS://" + h.toUpper() + "/webhook/a", std::nullopt},
              {"https://" + h + ":443/webhook/a", std::nullopt},
              {"https://user@" + h + "/webhook/a?x=1", std::nullopt},
              {"https://" + h + ":8443/webhook/a", R::port},
              {"https://" + h + ":0/webhook/a", R::port},
              {"https://" + h + ":80/webhook/a", R::port},
              {"http://" + h + "/webhook/a", R::scheme},
              {"http://" + h + ":443/webhook/a", R::scheme},
              {"ftp://" + h + "/webhook/a", R::scheme},
              {h + "/webhook/a", R::scheme},
              {"https://evil.example/webhook/a", R::host},
              {"http://evil.example/webhook/a", R::host},
              {"https://" + h + ".evil.example/a", R::host},
              {"https://x" + h + "/a", R::host},
              {"https://127.0.0.1/webhook/a", R::host},
              {"", R::host},
              {"not a url", R::host},
              {"https:///nohost", R::host}}},
        // A base address with a port of its own: that port only.
        {"https://n8n.quarnix.example:8443", {{"https://n8n.quarnix.example:8443/webhook/a", std::nullopt},
                                             {"https://n8n.quarnix.example/webhook/a", R::port},
                                             {"https://n8n.quarnix.example:9443/webhook/a", R::port}}},
        // The local fakes on the loopback keep their plain http, on their own port.
        {"http://127.0.0.1:18081/", {{"http://127.0.0.1:18081/webhook/flow", std::nullopt},
                                     {"https://127.0.0.1:18081/webhook/flow", R::scheme},
                                     {"http://127.0.0.1/webhook/flow", R::port},
                                     {"http://127.0.0.1:18082/webhook/flow", R::port},
                                     {"http://localhost:18081/webhook/flow", R::host},
                                     {"http://n8n.quarnix.example:18081/webhook/flow", R::host}}},
        {"http://[::1]:18081/", {{"http://[::1]:18081/webhook/flow", std::nullopt},
                                 {"http://127.0.0.1:18081/webhook/flow", R::host}}},
        // Plain http anywhere else stays refused: the scheme is https whatever the base says.
        {"http://n8n.quarnix.example/", {{"http://n8n.quarnix.example/webhook/a", R::scheme},
                                         {"https://n8n.quarnix.example/webhook/a", std::nullopt}}},
    };
    for (const Base& b : bases) {
        // Lives for one round, so the rule reads this base address for all its cases and the next
        // round starts from its own.
        vt::test::ScopedEnv base("VELLUMTAPE_N8N_BASE_URL", b.base);
        for (const Case& c : b.cases) {
            const std::string where = b.base.toStdString() + " " + c.url.toStdString();
            EXPECT_EQ(WorkflowURLRule::refusal(c.url), c.refusal) << where;
            // The yes-or-no form must agree with the detailed one in each case.
            EXPECT_EQ(WorkflowURLRule::isAllowed(c.url), !c.refusal) << where;
        }
    }

    // The texts name the reason; the general ones stay for a foreign host.
    EXPECT_EQ(WorkflowURLRule::registrationHint(), "사내 n8n(" + h + ") 웹훅만 등록할 수 있습니다");
    struct Text { QByteArray base; QString url; QString note; QString hint; };
    // The port hint names the port the base address asks for: the default port when it has none,
    // 18081 when it says so. The last row passes an allowed URL and still gets the foreign-host
    // texts, so a text from these functions is no sign that a URL was refused; that takes refusal
    // or isAllowed.
    for (const Text& t : std::vector<Text>{
             {{}, "https://evil.example/a", "외부 주소 — 보낼 수 없음", "사내 n8n(" + h + ") 웹훅만 등록할 수 있습니다"},
             {{}, "http://" + h + "/a", "https 주소가 아님 — 보낼 수 없음",
              "사내 n8n 웹훅은 https 주소만 등록할 수 있습니다 (https://" + h + ")"},
             {{}, "https://" + h + ":8443/a", "다른 포트 — 보낼 수 없음",
              "사내 n8n 웹훅은 기본 포트만 등록할 수 있습니다 (https://" + h + ")"},
             {"http://127.0.0.1:18081/", "http://127.0.0.1:9/a", "다른 포트 — 보낼 수 없음",
              "사내 n8n 웹훅은 18081 포트만 등록할 수 있습니다 (http://127.0.0.1:18081)"},
             {"http://127.0.0.1:18081/", "http://127.0.0.1:18081/a", "외부 주소 — 보낼 수 없음",
              "사내 n8n(127.0.0.1) 웹훅만 등록할 수 있습니다"}}) {
        vt::test::ScopedEnv base("VELLUMTAPE_N8N_BASE_URL", t.base);
        EXPECT_EQ(WorkflowURLRule::rejectionNote(t.url), t.note) << t.url.toStdString();
        EXPECT_EQ(WorkflowURLRule::registrationHint(t.url), t.hint) << t.url.toStdString();
    }
}

// --- payload --------------------------------------------------------------------------

TEST(SendPayloadTest, DeliveryBodyParts) {
    const SendPrompt summary = prompt("요약");
    const SendPrompt flow = prompt("대화흐름");
    const SendPrompt retro = prompt("소통회고", true);
    const QList<SendPrompt> prompts{summary, flow, retro};
    const QJsonObject base{{"transcript_text", "t"}, {"utterances", QJsonArray()}};
    const QMap<QString, QString> emails{{"김", "kim@x.com"}};
    // Adds attendee_emails to the base body, but leaves the field out when there are no addresses.
    const QJsonObject workflow = SendPayload::workflowBody(base, emails);
    EXPECT_EQ(workflow["attendee_emails"].toObject()["김"].toString(), "kim@x.com");
    EXPECT_FALSE(SendPayload::workflowBody(base, {}).contains("attendee_emails"));
    const QList<QPair<QString, QString>> recipients{{"김", "kim@x.com"}};

    // The fields are, in order, the prompts, the user's own ticks, the attendee ticks, the
    // recipients, the Drive file id and the duration in seconds.
    SendPayload::Delivery onlyPrompts{prompts, {SendTargetKey::prompt(flow.id), SendTargetKey::prompt(summary.id)}, {}, recipients, {}, 0};
    const QJsonObject a = *SendPayload::deliveryBody(workflow, onlyPrompts);
    EXPECT_TRUE(a["self_deliver"].toBool());
    EXPECT_FALSE(a["include_transcript_file"].toBool());
    ASSERT_EQ(a["prompts"].toArray().size(), 2);
    // The prompts follow the order of the prompt list, so 요약 comes first although 대화흐름 was ticked
    // before it. The whole object is compared, which also shows that id and selfOnly are not sent.
    EXPECT_EQ(a["prompts"].toArray()[0].toObject(),
              QJsonObject({{"name", "요약"}, {"instructions", summary.instructions}, {"output", "file"}, {"note", "*요약*"}, {"split", false}}));
    EXPECT_FALSE(a.contains("audio"));
    // Recipients are known, but nothing is ticked for them, so the attendee part is left out
    // altogether.
    EXPECT_FALSE(a.contains("recipients"));

    SendPayload::Delivery onlyAttendees{prompts, {}, {SendTargetKey::prompt(flow.id)}, recipients, {}, 0};
    const QJsonObject b = *SendPayload::deliveryBody(workflow, onlyAttendees);
    // With nothing ticked for the user, self_deliver is false and prompts is still sent, as an
    // empty array.
    EXPECT_FALSE(b["self_deliver"].toBool());
    EXPECT_EQ(b["prompts"].toArray().size(), 0);
    EXPECT_EQ(b["recipients"].toArray()[0].toObject(), QJsonObject({{"name", "김"}, {"email", "kim@x.com"}}));
    EXPECT_FALSE(b["attendee_include_transcript_file"].toBool());
    EXPECT_EQ(b["attendee_prompts"].toArray()[0].toObject()["name"].toString(), "대화흐름");

    onlyAttendees.recipients.clear(); // attendees skipped
    // The attendee ticks remain, but with nobody to receive them and no ticks for the user there
    // is nothing to deliver, so no body is made.
    EXPECT_FALSE(SendPayload::deliveryBody(workflow, onlyAttendees));
    onlyAttendees.checked = {SendTargetKey::txt()};
    const QJsonObject c = *SendPayload::deliveryBody(workflow, onlyAttendees);
    // The three attendee fields come and go together. attendee_emails is not one of them: it came
    // in with the workflow body and is passed on.
    EXPECT_FALSE(c.contains("recipients") || c.contains("attendee_prompts") || c.contains("attendee_include_transcript_file"));
    EXPECT_TRUE(c.contains("attendee_emails"));

    // A self-only prompt never goes to attendees; alone it makes no attendee part.
    SendPayload::Delivery selfOnly{prompts, {}, {SendTargetKey::prompt(retro.id)}, recipients, {}, 0};
    EXPECT_FALSE(SendPayload::deliveryBody(workflow, selfOnly));

    // The duration alone is not enough for an audio part, which needs the Drive file id for its
    // link. The tick still counts as a delivery to the user, so a body is made without audio.
    SendPayload::Delivery audioNoFile{prompts, {SendTargetKey::audio()}, {}, {}, {}, 12};
    const QJsonObject d = *SendPayload::deliveryBody(workflow, audioNoFile);
    EXPECT_TRUE(d["self_deliver"].toBool());
    EXPECT_FALSE(d.contains("audio"));
    audioNoFile.driveFileId = QStringLiteral("F1");
    audioNoFile.durationSeconds = 62.5;
    const QJsonObject audio = SendPayload::deliveryBody(workflow, audioNoFile)->value("audio").toObject();
    // The link is built from the file id, and 62.5 seconds goes out as the whole number 63.
    EXPECT_EQ(audio, QJsonObject({{"drive_file_id", "F1"}, {"link", "https://drive.google.com/file/d/F1/view"}, {"duration_seconds", 63}}));
}

// --- client ---------------------------------------------------------------------------

class SendClientTest : public ::testing::Test {
protected:
    // Builds a client aimed at the fake server. Passing nullopt stands for a user without a token.
    // The short time-outs some tests ask for apply to both kinds of call.
    SendClient client(std::optional<QString> token = QStringLiteral("tok-123"), int timeoutMs = 60000) {
        SendClient::Options o;
        o.baseUrl = server.baseUrl();
        o.idToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
        // Accepts any address, so that calls reach the local server whatever WorkflowURLRule says
        // about it.
        o.workflowAllowed = [](const QString&) { return true; };
        o.deliverTimeoutMs = timeoutMs;
        o.workflowTimeoutMs = timeoutMs;
        return SendClient(o);
    }
    // Awaits the call and returns the text of its Error. A call that succeeds yields a text that
    // matches no expected message, so the comparison in the test fails visibly.
    QString failure(QCoro::Task<SendClient::Ack>&& task) {
        try {
            vt::test::await(std::move(task));
        } catch (const Error& e) {
            return e.message();
        }
        return QStringLiteral("(no failure)");
    }
    // Each test gets a fixture of its own, so replies and recorded requests don't carry over.
    FakeWorkflowServer server;
    const QJsonObject body{{"transcript_text", "안녕"}, {"self_deliver", true}};
};

TEST_F(SendClientTest, DeliverPostsJsonWithTheTokenAndReadsTheReply) {
    server.setReply(FakeWorkflowServer::deliverPath,
                    LocalHttpServer::Response::json(QJsonObject{
                        {"message", "3명에게 보냈습니다"},
                        {"recipients", QJsonArray{QJsonObject{{"email", "a@x"}, {"ok", true}}, QJsonObject{{"ok", true}},
                                                  QJsonObject{{"email", "b@x"}, {"ok", "true"}}, QJsonObject{{"email", "c@x"}}}}}));
    // The temporary client lives until the end of the full expression, so it outlasts the awaited
    // task.
    const SendClient::Ack ack = vt::test::await(client().deliver(body));
    EXPECT_EQ(ack.message, QStringLiteral("3명에게 보냈습니다"));
    // The second row has no email and is skipped. For the others, ok must be a real true: the
    // string "true" and a missing value both read as false.
    EXPECT_EQ(ack.recipients, (QList<SendClient::Ack::RecipientAck>{{"a@x", true}, {"b@x", false}, {"c@x", false}}));
    const auto posts = server.postsTo(FakeWorkflowServer::deliverPath);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].header("x-vellumtape-idtoken"), "tok-123");
    EXPECT_EQ(posts[0].header("content-type"), "application/json");
    // The body goes out as given; the client adds no deliveryId of its own.
    EXPECT_EQ(posts[0].json().toObject(), body);

    // Without a token the request is still sent, with no token in the header. It is the second
    // post recorded, hence index 1.
    vt::test::await(client(std::nullopt).deliver(body));
    EXPECT_TRUE(server.postsTo(FakeWorkflowServer::deliverPath)[1].header("x-vellumtape-idtoken").isEmpty());
}

TEST_F(SendClientTest, WorkflowCallsCarryNoCredentialAndOddRepliesAreEmptyAcks) {
    const QString path = QStringLiteral("/webhook/mine");
    // An empty body, broken JSON, a JSON array and an empty message all come with a success
    // status. The call therefore counts as done and gives an acknowledgement without text, not an
    // error.
    for (const QByteArray& reply : {QByteArray(), QByteArray("not json"), QByteArray("[1]"), QByteArray(R"({"message":""})")}) {
        server.setReply(path, LocalHttpServer::Response::text(reply));
        const SendClient::Ack ack = vt::test::await(client().callWorkflow(server.urlOf(path), body));
        EXPECT_FALSE(ack.message);
        EXPECT_TRUE(ack.recipients.isEmpty());
    }
    // The client had its default token during these calls, so the empty headers show that
    // callWorkflow leaves it out.
    for (const auto& post : server.postsTo(path)) {
        EXPECT_TRUE(post.header("x-vellumtape-idtoken").isEmpty());
        EXPECT_TRUE(post.header("authorization").isEmpty());
    }
}

TEST_F(SendClientTest, FailuresGiveTheirTexts) {
    const QString vpn = QStringLiteral("전송 서버에 접근할 수 없습니다. 사내망 또는 VPN에 연결한 뒤 다시 시도하세요.");
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::text("forbidden", 403));
    // A 403 gives the same advice as a server that can't be reached: connect to the company
    // network or VPN.
    EXPECT_EQ(failure(client().deliver(body)), vpn);

    // Made to pass through each step of the excerpt: the empty first line is skipped, the address
    // becomes <email>, the Korean word is dropped leaving two spaces, and the text is cut after 40
    // characters, in the middle of "delivering". The line after it is not shown.
    const QByteArray errorBody = "\nboom kim@corp.com 실패 happened at the step of delivering to slack now\nsecond";
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::text(errorBody, 500));
    // The count in the message covers the whole body, both lines and the newlines, in characters
    // after decoding; the raw bytes would give a larger number because of the Korean text.
    const QString bodyText = QString::fromUtf8(errorBody);
    EXPECT_EQ(failure(client().deliver(body)),
              QStringLiteral("전송 실패 (HTTP 500, %1자: boom <email>  happened at the step of de)").arg(bodyText.size()));

    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::text("", 502));
    // An empty body leaves out the colon and the excerpt.
    EXPECT_EQ(failure(client().deliver(body)), QStringLiteral("전송 실패 (HTTP 502, 0자)"));

    // A server that took the request and never answered was reached: not the VPN's fault.
    server.setReply(FakeWorkflowServer::deliverPath, std::nullopt); // never answers
    EXPECT_EQ(failure(client(QStringLiteral("t"), 300).deliver(body)),
              QStringLiteral("전송 서버가 제시간에 응답하지 않았습니다. 전달됐을 수도 있으니 받은 곳을 확인한 뒤 다시 시도하세요."));
    // One never reached before the time-out is.
    vt::test::UnansweredPort silent;
    ASSERT_TRUE(silent.isValid());
    EXPECT_EQ(failure(client(QStringLiteral("t"), 300).callWorkflow(silent.url("/webhook/x").toString(), body)), vpn);

    // Listening and closing again yields a port that nobody serves. The port number has to be read
    // before close, as a closed server reports 0.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nobody = QStringLiteral("http://127.0.0.1:%1/webhook/x").arg(closed.serverPort());
    closed.close();
    EXPECT_EQ(failure(client().callWorkflow(nobody, body)), vpn);
}

// Whether a failed call may still have reached the server: only what proves that it did
// not (nobody listening) or a plain answer of the server reads as not arrived.
TEST_F(SendClientTest, FailuresTellWhetherTheRequestMayHaveArrived) {
    // Catches std::exception, the type that mayHaveArrived takes. A call that succeeds is recorded
    // with ADD_FAILURE, since the fatal assertions need a function returning void.
    const auto mayHaveArrived = [](QCoro::Task<SendClient::Ack>&& task) {
        try {
            vt::test::await(std::move(task));
        } catch (const std::exception& e) {
            return SendClient::mayHaveArrived(e);
        }
        ADD_FAILURE() << "no failure";
        return false;
    };
    // A 504 comes from a gateway that stopped waiting for the server behind it, which may have
    // taken the request all the same. That sets it apart from the 500, where the server itself
    // answered.
    const struct {
        const char* name;
        std::optional<LocalHttpServer::Response> reply;
        bool mayHaveArrived;
    } cases[] = {
        {"no answer before the time-out", std::nullopt, true},
        {"a gateway that gave up waiting", LocalHttpServer::Response::text("", 504), true},
        {"the server's refusal", LocalHttpServer::Response::text("forbidden", 403), false},
        {"the server's failure", LocalHttpServer::Response::text("", 500), false},
    };
    for (const auto& c : cases) {
        server.setReply(FakeWorkflowServer::deliverPath, c.reply);
        EXPECT_EQ(mayHaveArrived(client(QStringLiteral("t"), 300).deliver(body)), c.mayHaveArrived) << c.name;
    }
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nobody = QStringLiteral("http://127.0.0.1:%1/webhook/x").arg(closed.serverPort());
    closed.close();
    // A refused connection carried no request, so this call can be repeated without a second
    // delivery.
    EXPECT_FALSE(mayHaveArrived(client().callWorkflow(nobody, body))) << "nobody listening";
}

// Every try of one transcript to one target carries the same "deliveryId"; the workflow
// server answers a repeat of one it took as it did the first, and delivers it once.
TEST_F(SendClientTest, TheWorkflowServerDropsARepeatOfADeliveryItTook) {
    // stamped returns a new body holding the id and leaves the shared one as it was.
    const QJsonObject first = SendPayload::stamped(body, QStringLiteral("id-1"));
    EXPECT_EQ(first.value("deliveryId"), "id-1");
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::json(QJsonObject{{"message", "첫 전달"}}));
    EXPECT_EQ(vt::test::await(client().deliver(first)).message, QStringLiteral("첫 전달"));
    // The reply is changed on purpose: getting the first text again shows that the repeat was
    // answered from memory and not delivered anew.
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::json(QJsonObject{{"message", "또 전달"}}));
    EXPECT_EQ(vt::test::await(client().deliver(first)).message, QStringLiteral("첫 전달"));
    EXPECT_EQ(server.droppedRepeats(), QStringList{"id-1"});
    // The dropped repeat was still received, so both posts are recorded.
    EXPECT_EQ(server.bodiesTo(FakeWorkflowServer::deliverPath), (QList<QJsonObject>{first, first}));

    // Another id is another delivery; one the server failed is taken on the next try.
    const QJsonObject other = SendPayload::stamped(body, QStringLiteral("id-2"));
    // The failed try must not use up id-2, or the retry below would be dropped and the transcript
    // never delivered.
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::text("", 500));
    EXPECT_EQ(failure(client().deliver(other)), QStringLiteral("전송 실패 (HTTP 500, 0자)"));
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::json(QJsonObject{{"message", "또 전달"}}));
    EXPECT_EQ(vt::test::await(client().deliver(other)).message, QStringLiteral("또 전달"));
    // id-1 was taken on the deliver path, yet it is new on this one. No reply was set here, so the
    // acknowledgement has no message.
    EXPECT_EQ(vt::test::await(client().callWorkflow(server.urlOf("/webhook/mine"), first)).message, std::nullopt)
        << "a workflow path keeps its own ids";
    // Still a single entry: neither the retry of id-2 nor id-1 on the workflow path counted as a
    // repeat.
    EXPECT_EQ(server.droppedRepeats(), QStringList{"id-1"});
}

TEST_F(SendClientTest, RedirectsToAnotherHostAreNotFollowed) {
    LocalHttpServer elsewhere;
    // Answers whatever it is asked, so a followed redirect would succeed and leave a request
    // behind for the check below to find.
    elsewhere.setFallback([](const LocalHttpServer::Request&) { return LocalHttpServer::Response::json(QJsonObject{}); });
    // A 307 keeps the method and the body, so following it would post the transcript to the other
    // server.
    LocalHttpServer::Response redirect = LocalHttpServer::Response::text("", 307);
    redirect.headers.emplace_back("Location", elsewhere.baseUrl().resolved(QUrl("steal")).toString().toUtf8());
    server.setReply(FakeWorkflowServer::deliverPath, redirect);
    // The redirect that was not followed is reported as a failure with its own status.
    EXPECT_EQ(failure(client().deliver(body)), QStringLiteral("전송 실패 (HTTP 307, 0자)"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // The same origin is followed.
    LocalHttpServer::Response local = LocalHttpServer::Response::text("", 307);
    // Same server, another path: the post is sent on and the reply of the new address becomes the
    // acknowledgement.
    local.headers.emplace_back("Location", server.urlOf("/webhook/moved").toUtf8());
    server.setReply(FakeWorkflowServer::deliverPath, local);
    server.setReply("/webhook/moved", LocalHttpServer::Response::json(QJsonObject{{"message", "옮김"}}));
    EXPECT_EQ(vt::test::await(client().deliver(body)).message, QStringLiteral("옮김"));
}

TEST_F(SendClientTest, RefusedWorkflowURLsSendNothing) {
    // The right host over plain http, so the refusal is about the scheme.
    const QString url = QStringLiteral("http://") + allowedHost + QStringLiteral("/webhook/x");
    try {
        // A client with default options, because the one from the fixture accepts any address and
        // would never refuse this one.
        vt::test::await(SendClient().callWorkflow(url, body));
        FAIL();
    } catch (const SendError& e) {
        EXPECT_EQ(e.code(), SendErrorCode::badWorkflowURL);
        // The message joins the registration hint for this URL, in parentheses, with the URL
        // itself, so the user sees both the reason and the address to correct.
        EXPECT_EQ(e.message(), "워크플로 주소가 허용되지 않습니다(사내 n8n 웹훅은 https 주소만 등록할 수 있습니다 (https://" +
                                   allowedHost + ")): " + url);
    }
    EXPECT_TRUE(server.http().requests().isEmpty());
}
