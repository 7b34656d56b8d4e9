/*
 * Runs the send path of a recorded session from ticked targets to outcome, against an in-process
 * HTTP server and stubbed trimming, Drive upload and address lookup. A fixture holds the server,
 * the tick store and a list of the steps the stubs were asked to do; the tests build a session and
 * one or more models on top, start a send, spin the event loop until it ends, then compare states,
 * posted paths and JSON bodies. Models share one store, so ticks, prompts and workflows saved by
 * one can be seen by the next. Later tests cover the prompt and workflow forms that edit that
 * store, the URL rule, and the example workflow that users copy.
 */
#include "VellumtapeCore/Send/SendModel.h"
#include "VellumtapeCore/Send/SendTargetForms.h"
#include "VellumtapeCore/Send/WorkflowTemplate.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/AppNotifications.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/SignalWait.h"
#include "tests/fakes/FakeWorkflowServer.h"
#include "tests/support/Await.h"
#include "tests/support/KoreanText.h"
#include "tests/support/TestHome.h"

#include "VellumtapeCore/Config/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFutureInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <qcorofuture.h>

#include <gtest/gtest.h>

#include <memory>

using namespace vt;
using vt::test::FakeWorkflowServer;
using vt::test::LocalHttpServer;

namespace {

// Expected when the delivery is answered with 403: the refusal is shown as a network access
// problem, not as an HTTP code.
const QString vpnText = QStringLiteral("전송 서버에 접근할 수 없습니다. 사내망 또는 VPN에 연결한 뒤 다시 시도하세요.");
// Expected when the request went out but no answer came within the timeout. It warns that the
// message may have arrived, which is why such a target becomes unknown rather than failed.
const QString noAnswerText =
    QStringLiteral("전송 서버가 제시간에 응답하지 않았습니다. 전달됐을 수도 있으니 받은 곳을 확인한 뒤 다시 시도하세요.");

// Start and end are seconds into the recording. Each line gets a fresh id, because excluding a
// line and restoring it go by id, not by text.
Utterance line(const QString& speaker, double start, double end, const QString& text) {
    return Utterance{QUuid::createUuid(), speaker, start, end, text};
}

// Reduces the prompts of a body to their names in order, so a test can compare the choice without
// repeating the instructions. An entry without a name gives an empty string.
QStringList names(const QJsonArray& prompts) {
    QStringList out;
    for (const QJsonValue& p : prompts) out << p.toObject().value("name").toString();
    return out;
}

} // namespace

// Fixture for a send without real services. The models keep a raw session pointer and callbacks
// that capture the fixture, so a test declares its session before the model and lets the model go
// first.
class SendModelTest : public vt::test::HomeTest {
protected:
    // One call to a stub. Trims and Drive uploads go into the same list, so their order relative
    // to each other can be checked.
    struct Step {
        QString what;   // "trim", "drive"
        QString detail; // the file
    };

    // Declaration order matters from here to the store: members are initialised top to bottom, and
    // the store is built from the preferences and the rule.
    FakeWorkflowServer server;
    Preferences& prefs = Preferences::shared();
    // The fake server stands for the workflow server: its webhooks count as in-house.
    SendTargetStore::URLRule rule = [this](const QString& url) {
        // The address is trimmed first, as users paste it with spaces or line breaks. The path
        // counts as well as the host: "/other" on this same server is refused.
        return url.trimmed().startsWith(server.urlOf(QStringLiteral("/webhook/")));
    };
    SendTargetStore store{prefs, rule};
    QList<Step> steps;
    // The ranges to keep, one entry per trim, so its size is also the number of trims.
    QList<QList<TimeRange>> trimmed;
    // Mixed case on purpose: the model compares addresses in lower case but sends this one as
    // written.
    std::optional<QString> email = QStringLiteral("Me@Corp.example");
    std::optional<QFutureInterface<void>> trimGate; // while set, trimming waits until it finishes
    // The token the last trim received. It also tells a test that the trim has begun, since it is
    // empty until then.
    std::optional<CancelToken> trimToken;
    // Read when deps() runs, so a test has to change it before it makes the model; a later change
    // does not reach a client already built.
    int deliverTimeoutMs = 60000;

    void SetUp() override {
        // The services are shared by the whole process. They are reset before and after each test
        // so that nothing set here leaks into another one.
        SessionServices::shared() = SessionServices{};
        struct Version : SessionQuestions {
            QString appVersion() const override { return QStringLiteral("1.4.0"); }
        };
        SessionServices::shared().questions = std::make_shared<Version>();
    }
    void TearDown() override { SessionServices::shared() = SessionServices{}; }

    // Builds a new set of callbacks for each model. They capture the fixture by pointer and read
    // its members when called, so changes to email or trimGate still take effect after the model
    // exists.
    SendModel::Dependencies deps() {
        SendModel::Dependencies d;
        SendClient::Options o;
        o.baseUrl = server.baseUrl();
        o.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tok"); };
        o.workflowAllowed = rule;
        o.deliverTimeoutMs = deliverTimeoutMs;
        d.client = SendClient(o);
        // A copy: g++ 12 moves from a member named in co_return.
        d.email = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(email); };
        // Uploads nothing. It notes the file id and the bare file name, which is enough to tell a
        // trimmed copy from the whole recording.
        d.replaceDriveContent = [this](QString fileId, QString path, CancelToken) -> QCoro::Task<void> {
            steps.append({QStringLiteral("drive"), fileId + QLatin1Char(' ') + QFileInfo(path).fileName()});
            co_return;
        };
        d.trim = [this](QString, QList<TimeRange> keeping, QString destination, CancelToken cancel) -> QCoro::Task<void> {
            trimmed.append(keeping);
            trimToken = cancel;
            steps.append({QStringLiteral("trim"), QFileInfo(destination).fileName()});
            // The call is recorded before this wait, so a test can see the trim running while it
            // holds the gate shut.
            if (trimGate) {
                QFuture<void> opened = trimGate->future();
                co_await opened;
            }
            // Checked after the gate, not before: a cancel made during the wait has to end the
            // trim here, before the destination file is written.
            cancel.throwIfCancelled();
            // Leaves a real file behind, so that the test can check that the send removes it
            // afterwards.
            vt::test::writeFile(destination, "m4a");
        };
        // A fixed clock makes the name of the trimmed copy predictable: send-1700000000.m4a.
        d.nowSeconds = [] { return qint64(1700000000); };
        return d;
    }

    // Gives a 60-second recording with four lines by two speakers and three attendees, ready to
    // send. A second call uses the same directory, which lets a test reopen what an earlier
    // session left there.
    std::unique_ptr<SessionModel> makeSession() {
        const QString dir = AppPaths::sessions() + QStringLiteral("/tmp-1");
        QDir().mkpath(dir);
        auto s = std::make_unique<SessionModel>(dir, dir + QStringLiteral("/capture.m4a"),
                                                QDateTime(QDate(2026, 3, 5), QTime(14, 0), QTimeZone::utc()),
                                                QDateTime(QDate(2026, 3, 5), QTime(14, 1), QTimeZone::utc()), false, 60.0);
        s->setUtterances({line("A", 1, 2, "안녕하세요"), line("B", 10, 12, "네"), line("A", 20, 25, "시작하죠"),
                          line("B", 30, 31, "좋아요")});
        s->setAttendees({QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R")});
        // Q has the user's own address in another case. The model must still recognise it and
        // leave Q out of the recipients, so three attendees give two.
        s->setAttendeeEmails({{QStringLiteral("P"), QStringLiteral("p@x")}, {QStringLiteral("Q"), QStringLiteral("me@corp.EXAMPLE")},
                              {QStringLiteral("R"), QStringLiteral("r@x")}});
        // Names the Drive file to be replaced and linked. Without an id the delivery carries no
        // audio part.
        s->setDriveAudioFileId(QStringLiteral("F1"));
        // A session that is still transcribing cannot be sent, so the phase has to be ready.
        s->setPhase(SessionModel::Phase::makeReady());
        return s;
    }
    // All models made here use the fixture's store. With sample set, the model is a practice one,
    // which neither reads nor saves there.
    std::unique_ptr<SendModel> makeModel(SessionModel* session, bool sample = false) {
        return std::make_unique<SendModel>(session, sample, store, deps());
    }
    // Ids are looked up by the name shown to the user. An unknown name gives a null id, which
    // matches no prompt.
    QUuid promptId(const SendModel& m, const QString& name) {
        for (const SendPrompt& p : m.prompts())
            if (p.name == name) return p.id;
        return {};
    }
    // Spins the event loop until the model has left the sending state, whatever the outcome. It
    // returns at once if no send started. The assertion leaves this helper alone, so after a
    // time-out the calling test goes on.
    void finish(SendModel& m) {
        ASSERT_TRUE(vt::test::spinUntil([&] { return !m.state().is(SendModel::State::sending); }));
    }
    // The newest delivery body. At least one delivery must have been posted, since last() needs a
    // list that is not empty.
    QJsonObject lastDelivery() { return server.bodiesTo(FakeWorkflowServer::deliverPath).last(); }
};

// Follows one complete send and checks each body, then repeats it with the same, more and no
// deleted lines to see when the Drive file is replaced.
TEST_F(SendModelTest, TheRoadTrimsTheDriveAudioThenDeliversThenCallsEachTickedWorkflow) {
    auto session = makeSession();
    auto m = makeModel(session.get());
    // The address is loaded asynchronously. Until it is there Q still counts as a recipient, and
    // the expectations below would not hold.
    ASSERT_TRUE(vt::test::spinUntil([&] { return m->selfEmail() == QStringLiteral("me@corp.example"); }));
    // Seeded: txt and audio for the user. Add a prompt for the user and two for attendees
    // (one of them the user's alone, which never goes to attendees).
    m->toggle(SendTargetKey::prompt(promptId(*m, "요약")));
    m->toggleAttendee(SendTargetKey::txt());
    m->toggleAttendee(SendTargetKey::prompt(promptId(*m, "대화흐름")));
    // This is the prompt kept for the user. The tick is accepted, but the prompt is missing from
    // the summary and from attendee_prompts below.
    m->toggleAttendee(SendTargetKey::prompt(promptId(*m, "소통회고")));
    m->addWorkflow(QStringLiteral("A"), server.urlOf("/webhook/a"));
    // An address outside the rule is still stored, so the list has three entries, but it is left
    // unticked and receives no post.
    m->addWorkflow(QStringLiteral("외부"), QStringLiteral("https://elsewhere.example/webhook/c"));
    m->addWorkflow(QStringLiteral("B"), server.urlOf("/webhook/b"));
    EXPECT_EQ(m->workflows().size(), 3);
    EXPECT_FALSE(m->checked().contains(SendTargetKey::workflow(m->workflows()[1].id))) << "a refused URL is never ticked";
    // A message in the reply replaces the default outcome text. B will read "B 끝", while A, which
    // sends none, reads "[A] 전달됨".
    server.setReply("/webhook/b", LocalHttpServer::Response::json(QJsonObject{{"message", "B 끝"}}));
    server.setReply(FakeWorkflowServer::deliverPath,
                    LocalHttpServer::Response::json(QJsonObject{
                        {"recipients", QJsonArray{QJsonObject{{"email", "p@x"}, {"ok", true}},
                                                  QJsonObject{{"email", "R@X"}, {"ok", true}}}}}));

    // Attendee order is kept and Q is gone, as that address is the user's.
    EXPECT_EQ(m->linkedRecipients(), (QList<SendModel::Recipient>{{"P", "p@x"}, {"R", "r@x"}}));
    EXPECT_TRUE(m->attendeeSharePending());
    EXPECT_EQ(vt::test::plain(m->attendeeShareSummary()), QStringLiteral("2명에게 회의록 txt · 대화흐름을 보냅니다"));

    session->exclude(session->utterances()[1].id); // 10–12 s
    // The argument says whether to skip the attendees; false keeps them in.
    m->send(false);
    // The state changes before send() returns, without a turn of the event loop, so a second click
    // finds canSend() false.
    EXPECT_TRUE(m->state().is(SendModel::State::sending));
    EXPECT_FALSE(m->canSend());
    finish(*m);
    // The outcome texts are joined in target order: the delivery first, then the workflows as they
    // are listed.
    ASSERT_EQ(m->state(), SendModel::State::makeSent(QStringLiteral("결과는 Slack DM으로 옵니다 · [A] 전달됨 · B 끝")));

    // The Drive file got the trimmed audio before anything was delivered; the local copy went.
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].what + " " + steps[0].detail, "trim send-1700000000.m4a");
    EXPECT_EQ(steps[1].what + " " + steps[1].detail, "drive F1 send-1700000000.m4a");
    EXPECT_FALSE(QFile::exists(session->sessionDirectory() + "/send-1700000000.m4a"));
    ASSERT_EQ(trimmed.size(), 1);
    // One cut in the middle leaves two ranges to keep, the part before it and the part after it.
    EXPECT_EQ(trimmed[0].size(), 2);
    // The delivery goes out before the workflows, and these follow in list order. The refused
    // address does not appear.
    EXPECT_EQ(server.postedPaths(), (QStringList{FakeWorkflowServer::deliverPath, "/webhook/a", "/webhook/b"}));

    const QJsonObject d = lastDelivery();
    EXPECT_TRUE(d.value("self_deliver").toBool());
    EXPECT_TRUE(d.value("include_transcript_file").toBool());
    // The user's prompts and the attendees' prompts travel in separate lists, so one tick does not
    // show up in the other.
    EXPECT_EQ(names(d.value("prompts").toArray()), QStringList{"요약"});
    EXPECT_EQ(d.value("audio").toObject(),
              QJsonObject({{"drive_file_id", "F1"}, {"link", "https://drive.google.com/file/d/F1/view"}, {"duration_seconds", 60}}));
    EXPECT_EQ(d.value("recipients").toArray(),
              (QJsonArray{QJsonObject{{"name", "P"}, {"email", "p@x"}}, QJsonObject{{"name", "R"}, {"email", "r@x"}}}));
    EXPECT_TRUE(d.value("attendee_include_transcript_file").toBool());
    EXPECT_EQ(names(d.value("attendee_prompts").toArray()), QStringList{"대화흐름"});
    // Sent with its original capitals, although selfEmail() gives it in lower case.
    EXPECT_EQ(d.value("user_email").toString(), "Me@Corp.example");
    // This map holds every attendee with an address, the user included; it is wider than the list
    // of recipients.
    EXPECT_EQ(d.value("attendee_emails").toObject().size(), 3);
    // Times are on the trimmed audio: the line at 20 s moves back by the cut's length.
    const QJsonArray lines = d.value("utterances").toArray();
    ASSERT_EQ(lines.size(), 3);
    // The length is taken from the session, so the test does not depend on how the cut's edges are
    // placed around the line. With a cut of exactly 2 s, the line at 20 s would start at 18.
    const double cut = session->cutRanges().at(0).length();
    EXPECT_DOUBLE_EQ(lines[1].toObject().value("start").toDouble(), 20 - cut);
    // The text follows the trimmed times too. With a cut of 2 s this looks for "[00:18]", and
    // speaker A appears under a number, not the raw label.
    EXPECT_TRUE(d.value("transcript_text").toString().contains(QStringLiteral("[00:%1] 화자 1: 시작하죠").arg(qRound(20 - cut), 2, 10, QLatin1Char('0'))));

    // Each workflow gets the workflow body: the base and the addresses, nothing of the delivery,
    // and a delivery id of its own.
    QJsonObject workflowBody = d;
    // Taking these keys out of the delivery leaves what both workflows should receive. A key added
    // to the delivery alone has to be listed here as well, or the comparison fails.
    for (const char* key : {"self_deliver", "include_transcript_file", "prompts", "audio", "recipients",
                            "attendee_include_transcript_file", "attendee_prompts", "deliveryId"})
        workflowBody.remove(key);
    QList<QJsonObject> workflowBodies = server.bodiesTo("/webhook/a") + server.bodiesTo("/webhook/b");
    QSet<QString> ids{d.value("deliveryId").toString()};
    // take() collects the id and removes it from the body in one go, so that the remaining bodies
    // can be compared for equality.
    for (QJsonObject& body : workflowBodies) ids.insert(body.take("deliveryId").toString());
    EXPECT_EQ(workflowBodies, (QList<QJsonObject>{workflowBody, workflowBody}));
    // One id from the delivery and one from each workflow, all different.
    EXPECT_EQ(ids.size(), 3);
    // A missing id would read as an empty string and still count as one of the three, so that case
    // is ruled out separately.
    EXPECT_FALSE(ids.contains(QString()));
    EXPECT_EQ(m->recipientResults(), (QList<SendModel::RecipientResult>{{"P", "p@x", true}, {"R", "r@x", false}}));

    // The same deletions again: no second upload. Another line: trimmed again.
    m->send(false);
    finish(*m);
    EXPECT_EQ(steps.size(), 2);
    // The cuts now differ from those in the uploaded file, so a trim and an upload are added: two
    // steps become four.
    session->exclude(session->utterances()[3].id);
    m->send(false);
    finish(*m);
    EXPECT_EQ(steps.size(), 4);

    // Every line restored: the Drive file gets the whole recording back before the send.
    session->restore(session->excludedGroups().at(1));
    // The later group was restored first, which leaves this one at index 0. In the opposite order
    // index 1 would no longer exist.
    session->restore(session->excludedGroups().at(0));
    ASSERT_TRUE(session->cutRanges().isEmpty());
    m->send(false);
    finish(*m);
    ASSERT_EQ(steps.size(), 5);
    // With nothing cut there is nothing to trim: the original recording is uploaded directly, so
    // one step is added, not two.
    EXPECT_EQ(steps[4].what + " " + steps[4].detail, "drive F1 capture.m4a");
    // The line is back at its original time, matching the audio that was just restored.
    EXPECT_DOUBLE_EQ(lastDelivery().value("utterances").toArray()[2].toObject().value("start").toDouble(), 20);
    m->send(false);
    finish(*m);
    // The whole recording is already in place, so sending once more uploads nothing.
    EXPECT_EQ(steps.size(), 5);
}

// Takes the delivery through a refusal, a server error and a redirect, then fails one workflow,
// and checks after each what a retry calls.
TEST_F(SendModelTest, FailuresShowTheirTextsAndRetryingSendsAgain) {
    auto session = makeSession();
    auto m = makeModel(session.get());
    m->addWorkflow(QStringLiteral("A"), server.urlOf("/webhook/a"));
    m->addWorkflow(QStringLiteral("B"), server.urlOf("/webhook/b"));

    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::text("no", 403));
    m->send(false);
    finish(*m);
    EXPECT_EQ(m->state(), SendModel::State::makeFailed(vpnText));
    EXPECT_EQ(server.postedPaths(), (QStringList{FakeWorkflowServer::deliverPath, "/webhook/a", "/webhook/b"}))
        << "a failed delivery leaves the workflows to be called";
    EXPECT_TRUE(m->canSend());

    // The body holds what an error text must handle: an address, Korean letters and a second line.
    const QByteArray body = "upstream kim@corp.com 오류 failed\nmore";
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::text(body, 500));
    m->retryFailed(); // "다시 시도": the delivery alone
    finish(*m);
    EXPECT_EQ(server.postedPaths(), (QStringList{FakeWorkflowServer::deliverPath, "/webhook/a", "/webhook/b",
                                                 FakeWorkflowServer::deliverPath}));
    // The count covers the whole body in characters, 36 here. The excerpt is the first line with
    // the address masked and the Korean word dropped, which leaves two spaces before "failed".
    EXPECT_EQ(m->state().text, QStringLiteral("전송 실패 (HTTP 500, %1자: upstream <email>  failed)").arg(QString::fromUtf8(body).size()));

    // A second server at the redirect's target, there to show whether the client follows it.
    LocalHttpServer elsewhere;
    LocalHttpServer::Response redirect = LocalHttpServer::Response::text("", 302);
    redirect.headers.emplace_back("Location", elsewhere.baseUrl().resolved(QUrl("take")).toString().toUtf8());
    server.setReply(FakeWorkflowServer::deliverPath, redirect);
    m->retryFailed();
    finish(*m);
    EXPECT_EQ(m->state().text, QStringLiteral("전송 실패 (HTTP 302, 0자)"));
    // The redirect is reported as a failure and not followed, so the transcript does not travel to
    // an address that the reply chose.
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // A failing workflow has its own outcome: the others are still called, and a retry
    // calls only the one that failed.
    using Target = SendModel::TargetResult;
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::json(QJsonObject{{"message", "ok"}}));
    server.setReply("/webhook/a", LocalHttpServer::Response::text("", 502));
    // Forgets the earlier posts, so that the paths below start with the next send.
    server.http().clearRequests();
    // A new send, unlike a retry, calls every ticked target again, including those that had
    // succeeded.
    m->send(false);
    finish(*m);
    EXPECT_EQ(m->state().text, QStringLiteral("전송 실패 (HTTP 502, 0자)"));
    EXPECT_EQ(server.postedPaths(), (QStringList{FakeWorkflowServer::deliverPath, "/webhook/a", "/webhook/b"}));
    const QUuid a = m->workflows()[0].id, b = m->workflows()[1].id;
    // The delivery comes first and has no id, since it is not a workflow. The error of A does not
    // stop B, which runs after it.
    EXPECT_EQ(m->targetResults(), (QList<Target>{{std::nullopt, "Slack DM", Target::Status::sent, "ok"},
                                                 {a, "A", Target::Status::failed, "전송 실패 (HTTP 502, 0자)"},
                                                 {b, "B", Target::Status::sent, "[B] 전달됨"}}));

    server.setReply("/webhook/a", LocalHttpServer::Response::json(QJsonObject{}));
    ASSERT_TRUE(m->canRetry());
    m->retryFailed();
    finish(*m);
    // The retry keeps the texts of the targets that had succeeded and joins them with the new one.
    EXPECT_EQ(m->state(), SendModel::State::makeSent(QStringLiteral("ok · [A] 전달됨 · [B] 전달됨")));
    EXPECT_EQ(server.postedPaths(), (QStringList{FakeWorkflowServer::deliverPath, "/webhook/a", "/webhook/b", "/webhook/a"}));
    // The whole body is compared, deliveryId included, so the receiver can tell that this is a
    // repeat.
    EXPECT_EQ(server.bodiesTo("/webhook/a").first(), server.bodiesTo("/webhook/a").last()) << "the same body again";

}

// Follows the status list while a workflow hangs, cancels, then retries until that workflow has
// answered.
TEST_F(SendModelTest, OutcomesArriveOneByOneAndACancelledSendRetriesOnlyWhatDidNotGoOut) {
    using Target = SendModel::TargetResult;
    auto session = makeSession();
    auto m = makeModel(session.get());
    m->toggleAttendee(SendTargetKey::txt());
    m->addWorkflow(QStringLiteral("느림"), server.urlOf("/webhook/slow"));
    server.setReply("/webhook/slow", std::nullopt); // a workflow that never answers
    QList<QList<Target::Status>> seen;
    // The signal can fire without a change of status, so a list equal to the last one is dropped.
    // What stays is the sequence of distinct steps.
    QObject::connect(m.get(), &SendModel::changed, [&] {
        QList<Target::Status> now;
        for (const Target& t : m->targetResults()) now << t.status;
        if (seen.isEmpty() || seen.last() != now) seen << now;
    });

    m->send(false);
    ASSERT_TRUE(vt::test::spinUntil([&] {
        return m->targetResults().size() == 2 && m->targetResults()[1].status == Target::Status::sending;
    }));
    EXPECT_EQ(m->targetResults()[0].status, Target::Status::sent) << "the DM's outcome shows while the workflow runs";
    EXPECT_EQ(m->recipientResults().size(), 2);
    EXPECT_TRUE(m->state().is(SendModel::State::sending));
    // The sending status alone does not prove that the request has left. The test waits until the
    // server has seen it, as the unknown outcome below depends on that.
    ASSERT_TRUE(vt::test::spinUntil([&] { return server.postsTo("/webhook/slow").size() == 1; }));
    m->cancel();
    finish(*m);
    EXPECT_EQ(m->state(), SendModel::State::makeFailed(SendModel::cancelledText()));
    // The workflow's request was out: the cancel cannot call it back.
    EXPECT_EQ(m->targetResults()[1].status, Target::Status::unknown);
    using S = Target::Status;
    // The empty list is the first notice, before the targets are set up. After that one status
    // changes at a time, and the workflow waits until the delivery is finished.
    EXPECT_EQ(seen, (QList<QList<S>>{{},
                                      {S::waiting, S::waiting},
                                      {S::sending, S::waiting},
                                      {S::sent, S::waiting},
                                      {S::sent, S::sending},
                                      {S::sent, S::unknown}}));

    // The retry delivers nothing again: only the workflow is called, once the caller says
    // so, with the attendees' results of the accepted delivery kept.
    EXPECT_EQ(m->unknownTargetsOfRetry(), QStringList{"느림"});
    server.setReply("/webhook/slow", LocalHttpServer::Response::text("", 500));
    // True is the caller's leave to call unknown targets again.
    m->retryFailed(true);
    finish(*m);
    // The first request may still have arrived: a refusal of the second does not make it unsent.
    EXPECT_EQ(m->state(), SendModel::State::makeFailed(QStringLiteral("느림: 전송됐는지 확인되지 않음")));
    // The target keeps the text of its latest error, while its status and the overall text still
    // say that it is unconfirmed.
    EXPECT_EQ(m->targetResults()[1].text, QStringLiteral("전송 실패 (HTTP 500, 0자)"));
    server.setReply("/webhook/slow", LocalHttpServer::Response::json(QJsonObject{{"message", "정리 끝"}}));
    m->retryFailed(true);
    finish(*m);
    // The first part is the text kept from the one delivery made at the start; the second comes
    // from the workflow's new reply.
    EXPECT_EQ(m->state(), SendModel::State::makeSent(QStringLiteral("전달 완료 · 정리 끝")));
    EXPECT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 1);
    // Three calls: the cancelled one, the one refused with 500 and the one that succeeded.
    EXPECT_EQ(server.postsTo("/webhook/slow").size(), 3);
    EXPECT_EQ(m->recipientResults().size(), 2);
    EXPECT_FALSE(m->canRetry());

    // Cancelled while the delivery was out: not as if nothing had been sent.
    server.setReply(FakeWorkflowServer::deliverPath, std::nullopt);
    // Everything has gone out by now, so this starts a full send with a new delivery instead of
    // resuming the old one.
    m->send(false);
    ASSERT_TRUE(vt::test::spinUntil([&] { return !m->targetResults().isEmpty() &&
                                                 m->targetResults()[0].status == Target::Status::sending; }));
    m->cancel();
    finish(*m);
    EXPECT_EQ(m->state(), SendModel::State::makeFailed(SendModel::cancelledText()));
    EXPECT_EQ(m->targetResults()[0].status, Target::Status::unknown);
}

// A delivery that timed out may still have arrived: it reads as unknown, never as unsent,
// is called again only when the caller says so, and then with the same id, by which the
// workflow server drops it when it took the first.
TEST_F(SendModelTest, ATimedOutDeliveryIsUnknownAndATryAgainCarriesTheSameId) {
    using Target = SendModel::TargetResult;
    // Set before the model is made, because the client takes the value at construction. The reply
    // is delayed by 60 s, so 300 ms are sure to run out first.
    deliverTimeoutMs = 300;
    auto session = makeSession();
    auto m = makeModel(session.get());
    LocalHttpServer::Response late = LocalHttpServer::Response::json(QJsonObject{{"message", "늦게 전달"}});
    late.delayMs = 60000; // the server takes it but answers after the app gave up
    server.setReply(FakeWorkflowServer::deliverPath, late);
    m->send(false);
    finish(*m);
    EXPECT_EQ(m->state(), SendModel::State::makeFailed(QStringLiteral("Slack DM: 전송됐는지 확인되지 않음")));
    ASSERT_EQ(m->targetResults().size(), 1);
    // The server answered the connection: it did not answer in time, which is not the VPN.
    EXPECT_EQ(m->targetResults()[0], (Target{std::nullopt, "Slack DM", Target::Status::unknown, noAnswerText}));
    const QString id = lastDelivery().value("deliveryId").toString();
    ASSERT_FALSE(id.isEmpty());
    // The session keeps its own record of the outcome and the id. The id has to survive there for
    // a later attempt to reuse it.
    ASSERT_EQ(session->sendRecord().size(), 1);
    EXPECT_EQ(session->sendRecord()[0].outcome, KeptSend::Outcome::unknown);
    EXPECT_EQ(session->sendRecord()[0].deliveryId, id);

    // "다시 시도" without leave to send again: nothing goes out.
    EXPECT_EQ(m->unknownTargetsOfRetry(), QStringList{"Slack DM"});
    // Called without leave, and the one target to retry is unknown, so the state does not even
    // change to sending.
    m->retryFailed();
    EXPECT_FALSE(m->state().is(SendModel::State::sending));
    EXPECT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 1);

    // With leave: the same id, which the server knows.
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::json(QJsonObject{{"message", "전달 완료"}}));
    m->retryFailed(true);
    finish(*m);
    ASSERT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 2);
    EXPECT_EQ(lastDelivery().value("deliveryId").toString(), id);
    // The server recognised the id and dropped the second request as a repeat.
    EXPECT_EQ(server.droppedRepeats(), QStringList{id});
    // The text comes from the reply to the first request, not from the one set just above: for a
    // repeated id the server gives back its earlier answer.
    EXPECT_EQ(m->state(), SendModel::State::makeSent(QStringLiteral("늦게 전달")));

    // A new send of the same transcript after it went out is a new delivery.
    m->send(false);
    finish(*m);
    // The id is reused only until the outcome is confirmed. Otherwise the server would drop a
    // deliberate second send as a repeat.
    EXPECT_NE(lastDelivery().value("deliveryId").toString(), id);
    EXPECT_EQ(server.droppedRepeats(), QStringList{id});
}

// The end of the program while a delivery is out: the kept transcript knows it was on its
// way, the reopened session shows it as unknown, and sending again asks first and keeps its id.
TEST_F(SendModelTest, ASendCutShortByTheEndOfTheProgramReopensAsUnknown) {
    using Target = SendModel::TargetResult;
    auto session = makeSession();
    // Makes the session keep its transcript and send records on disk, where the read below finds
    // them.
    session->setKeepsTranscript(true);
    auto m = makeModel(session.get());
    m->addWorkflow(QStringLiteral("정리"), server.urlOf("/webhook/tidy"));
    server.setReply(FakeWorkflowServer::deliverPath, std::nullopt); // out, and no answer before the end
    m->send(false);
    ASSERT_TRUE(vt::test::spinUntil([&] { return server.postsTo(FakeWorkflowServer::deliverPath).size() == 1; }));
    const QString id = lastDelivery().value("deliveryId").toString();
    // What the next start finds, read while the request is still out.
    const std::optional<KeptTranscript> kept = KeptTranscript::read(session->sessionDirectory());
    // The record has to be written before the answer comes; if it were saved afterwards, a program
    // ending here would leave no trace of the send.
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->sends.size(), 1) << "the workflow was not yet on its way";
    // The record holds the same id as the posted body and no text yet, as nothing has been
    // answered.
    EXPECT_EQ(kept->sends[0], (KeptSend{std::nullopt, "Slack DM", id, KeptSend::Outcome::inFlight, {}}));
    // The model goes before the session, since it points to it.
    m.reset();
    session.reset();

    auto reopened = makeSession();
    reopened->reopen(*kept);
    auto again = makeModel(reopened.get());
    // In flight turns into unknown on reopening: no one is left waiting for that answer.
    EXPECT_EQ(again->targetResults(), (QList<Target>{{std::nullopt, "Slack DM", Target::Status::unknown, {}}}));
    EXPECT_TRUE(again->state().is(SendModel::State::idle));
    // A new send has to ask as well, not just a retry, because the unknown delivery is still
    // ticked.
    EXPECT_EQ(again->unknownTargetsOfSend(), QStringList{"Slack DM"});

    // Only the unknown delivery ticked, and no leave to send it again: nothing starts.
    again->toggle(SendTargetKey::workflow(again->workflows()[0].id));
    again->send(false);
    EXPECT_TRUE(again->state().is(SendModel::State::idle));
    EXPECT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 1);

    // With the workflow ticked too, the send goes to the workflow alone; the delivery stays unknown.
    again->toggle(SendTargetKey::workflow(again->workflows()[0].id));
    // No leave is given, so the unknown delivery is passed over, while the workflow, which was
    // never called, can go out.
    again->send(false);
    finish(*again);
    EXPECT_EQ(server.postedPaths(), (QStringList{FakeWorkflowServer::deliverPath, "/webhook/tidy"}));
    EXPECT_EQ(again->targetResults()[0].status, Target::Status::unknown);
    EXPECT_EQ(again->targetResults()[1].status, Target::Status::sent);
    // One success does not make the send complete while another target is unknown.
    EXPECT_FALSE(again->state().is(SendModel::State::sent)) << "the transcript stays kept";

    // Sent again on leave, under the id it had.
    server.setReply(FakeWorkflowServer::deliverPath, LocalHttpServer::Response::json(QJsonObject{{"message", "전달 완료"}}));
    again->toggle(SendTargetKey::workflow(again->workflows()[0].id));
    // The second argument is the leave to repeat unknown targets; the first still concerns the
    // attendees.
    again->send(false, true);
    finish(*again);
    EXPECT_EQ(server.postsTo(FakeWorkflowServer::deliverPath).size(), 2);
    EXPECT_EQ(lastDelivery().value("deliveryId").toString(), id);
    EXPECT_EQ(again->state(), SendModel::State::makeSent(QStringLiteral("전달 완료")));
}

// Cancels at the earliest stage, while the audio is being trimmed and no request has been made.
TEST_F(SendModelTest, CancellingWhileTrimmingStopsTheTrimAndSendsNothing) {
    auto session = makeSession();
    auto m = makeModel(session.get());
    // Without a deleted line there would be no cut, and so no trim to interrupt.
    session->exclude(session->utterances()[0].id);
    trimGate.emplace();
    trimGate->reportStarted();
    m->send(false);
    // A token here means the trim has been entered and is now waiting at the gate.
    ASSERT_TRUE(vt::test::spinUntil([&] { return trimToken.has_value(); }));
    m->cancel();
    EXPECT_TRUE(trimToken->isCancelled()) << "the export is told to stop";
    // Opened after the cancel, so the trim wakes up and finds its token cancelled. In the other
    // order it could finish and the send would go on.
    trimGate->reportFinished();
    finish(*m);
    // Idle, not failed: nothing had gone out, so there is no outcome to show or retry.
    EXPECT_EQ(m->state(), SendModel::State::makeIdle());
    // The trim was recorded, but no Drive upload followed it.
    EXPECT_EQ(steps.size(), 1);
    EXPECT_TRUE(server.postedPaths().isEmpty());
    // No cut counts as uploaded, so a later send will not take the Drive file for a trimmed one.
    EXPECT_FALSE(m->replacedCuts());
}

// Goes through the conditions that allow a send and the parts that are omitted from a body, with a
// session that has no Drive file.
TEST_F(SendModelTest, WhatMaySendAndWhatIsLeftOut) {
    auto session = makeSession();
    session->setDriveAudioFileId(std::nullopt);
    auto m = makeModel(session.get());
    EXPECT_TRUE(m->canSend());

    // Only attendee ticks, and skipping the attendees: nothing is delivered at all.
    m->toggle(SendTargetKey::txt());
    // The user's txt and audio are ticked from the start, so these two toggles clear the user's
    // side.
    m->toggle(SendTargetKey::audio());
    EXPECT_TRUE(m->checked().isEmpty());
    EXPECT_FALSE(m->canSend());
    m->toggleAttendee(SendTargetKey::txt());
    EXPECT_TRUE(m->canSend());
    m->send(true);
    finish(*m);
    // The attendees' part was the whole of this send. Skipping it leaves no target, which ends as
    // sent with an empty text and no request.
    EXPECT_EQ(m->state(), SendModel::State::makeSent(QString()));
    EXPECT_TRUE(server.postedPaths().isEmpty());

    // audio ticked without a Drive file: the self part is still wanted, without "audio".
    m->toggle(SendTargetKey::audio());
    m->send(true);
    finish(*m);
    QJsonObject d = lastDelivery();
    EXPECT_TRUE(d.value("self_deliver").toBool());
    EXPECT_FALSE(d.contains("audio"));
    // The attendee tick is still set, but send(true) leaves the attendees' part out of the body.
    EXPECT_FALSE(d.contains("recipients"));
    EXPECT_FALSE(d.contains("attendee_prompts"));
    // The addresses belong to the common part of the body, so they stay even when no attendee
    // receives anything.
    EXPECT_TRUE(d.contains("attendee_emails"));

    // Ticks persist for the next window.
    auto next = makeModel(session.get());
    // A model reads its ticks from the store when it is made, so it starts with what the first one
    // saved.
    EXPECT_EQ(next->checked(), SendTargetKeys{SendTargetKey::audio()});
    EXPECT_EQ(next->attendeeChecked(), SendTargetKeys{SendTargetKey::txt()});

    // Every line deleted: nothing to send; no lines at all: may send.
    for (const Utterance& u : session->utterances()) session->exclude(u.id);
    EXPECT_FALSE(m->canSend());
    session->setUtterances({});
    EXPECT_TRUE(m->canSend());
    // The same empty session that could be sent a moment ago is blocked by its phase alone.
    session->setPhase(SessionModel::Phase::makeTranscribing());
    EXPECT_FALSE(m->canSend());
    session->setPhase(SessionModel::Phase::makeReady());

    // A practice session never sends and reads nothing from the store.
    auto practice = makeModel(session.get(), true);
    // Practice starts from the built-in prompts with nothing ticked, whatever the store holds.
    EXPECT_EQ(practice->prompts(), SendTargetStore::defaultPrompts());
    EXPECT_TRUE(practice->checked().isEmpty());
    practice->toggle(SendTargetKey::txt());
    EXPECT_FALSE(practice->canSend());
    practice->send(false);
    EXPECT_TRUE(practice->state().is(SendModel::State::idle));
    EXPECT_EQ(store.checked(), SendTargetKeys{SendTargetKey::audio()}) << "practice ticks are not saved";

    // Without a session nothing is sent.
    SendModel settings(nullptr, false, store, deps());
    EXPECT_FALSE(settings.canSend());
    EXPECT_TRUE(settings.linkedRecipients().isEmpty());
}

// Starts a send while the first address lookup is still hanging, to check that the user does not
// receive an attendee's copy.
TEST_F(SendModelTest, TheUsersOwnAddressIsSettledBeforeTheAttendeePart) {
    auto session = makeSession();
    // The first load of the address does not end before the send; the send reads it again
    // itself. The held load ends with the test, so no waiting coroutine outlives it.
    QObject hold;
    // The callback uses these by reference, so they are declared ahead of the model that may call
    // it.
    bool first = true, heldLoadEnded = false;
    SendModel::Dependencies d = deps();
    d.email = [&first, &hold, &heldLoadEnded, this]() -> QCoro::Task<std::optional<QString>> {
        if (first) {
            first = false;
            // The signal serves as a latch: every QObject has it, and it fires when the name
            // really changes.
            co_await nextSignal(&hold, &QObject::objectNameChanged);
            heldLoadEnded = true;
        }
        co_return std::optional<QString>(email);
    };
    SendModel m(session.get(), false, store, d);
    EXPECT_EQ(m.linkedRecipients().size(), 3) << "until the address is known nobody is left out";
    m.toggleAttendee(SendTargetKey::txt());
    m.send(false);
    finish(m);
    // The send looked up the address itself and dropped Q, although three recipients were listed
    // when it began.
    EXPECT_EQ(lastDelivery().value("recipients").toArray().size(), 2);
    for (const QJsonValue& r : lastDelivery().value("recipients").toArray())
        EXPECT_NE(r.toObject().value("email").toString().toLower(), QStringLiteral("me@corp.example"));
    // A new name emits the signal, which lets the held lookup run to its end while the model is
    // still alive.
    hold.setObjectName(QStringLiteral("released"));
    EXPECT_TRUE(vt::test::spinUntil([&] { return heldLoadEnded; }));
}

// Uses three models on one store to check which of them read it again after a change.
TEST_F(SendModelTest, ChangesReachEveryOtherModelButThePoster) {
    auto session = makeSession();
    auto a = makeModel(session.get());
    auto b = makeModel(session.get());
    auto practice = makeModel(session.get(), true);
    const QUuid summary = promptId(*a, "요약");
    a->toggle(SendTargetKey::prompt(summary));
    a->deletePrompt(promptId(*a, "대화흐름"));
    // Written behind the models' backs before the notification is handled: only a model
    // that reads the store again sees it.
    store.save(QList<SendWorkflow>{{QUuid::createUuid(), QStringLiteral("뒤"), server.urlOf("/webhook/z")}});
    // Notifications wait in the event queue, so nothing reaches the other models until it is
    // processed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(a->workflows().isEmpty()) << "the poster ignores its own notification";
    ASSERT_EQ(b->workflows().size(), 1);
    // Four default prompts less the deleted one.
    EXPECT_EQ(b->prompts().size(), 3);
    EXPECT_TRUE(b->checked().contains(SendTargetKey::prompt(summary)));
    EXPECT_EQ(practice->prompts().size(), 4) << "a practice model keeps the defaults";

    // A tick alone announces nothing.
    b->toggle(SendTargetKey::txt());
    QCoreApplication::processEvents();
    // The first model was not told, so it keeps its own tick until something else makes it read
    // the store.
    EXPECT_TRUE(a->checked().contains(SendTargetKey::txt()));

    a->deletePrompt(summary);
    QCoreApplication::processEvents();
    // A deleted prompt takes its tick with it, in the other windows too.
    EXPECT_FALSE(b->checked().contains(SendTargetKey::prompt(summary)));
}

// Creates, edits and tries to save a deleted prompt through the form, on a model without a
// session, while a second model follows.
TEST_F(SendModelTest, PromptEditorAddsEditsAndFollowsTheOutputForm) {
    auto session = makeSession();
    SendModel m(nullptr, false, store, deps());
    auto other = makeModel(session.get());

    PromptForm add = PromptForm::opening(std::nullopt);
    EXPECT_EQ(add.instructions, SendPromptRules::templateText(SendPromptOutput::markdown));
    EXPECT_FALSE(add.canSave());
    // Spaces and line breaks alone do not count as a name.
    add.name = QStringLiteral(" \n ");
    EXPECT_FALSE(add.canSave());
    add.name = QStringLiteral("  액션아이템만\n");
    EXPECT_TRUE(add.canSave());
    // Changing the output form swaps the closing lines of the instructions, and changing it back
    // gives the template again exactly.
    add.setOutput(SendPromptOutput::code);
    EXPECT_TRUE(add.instructions.endsWith(SendPromptRules::tail(SendPromptOutput::code)));
    add.setOutput(SendPromptOutput::markdown);
    EXPECT_EQ(add.instructions, SendPromptRules::templateText(SendPromptOutput::markdown));
    // The user's own text goes in front, so the closing lines that belong to the output form stay
    // at the end.
    add.instructions = QStringLiteral("\n할 일만 뽑아라\n") + add.instructions;
    add.note = QStringLiteral("  *할 일*  ");
    add.commit(m);
    QCoreApplication::processEvents();
    const SendPrompt added = m.prompts().last();
    EXPECT_EQ(added.name, QStringLiteral("액션아이템만"));
    // The name and the note are trimmed on saving, but the instructions keep their leading line
    // break as typed.
    EXPECT_TRUE(added.instructions.startsWith(QStringLiteral("\n할 일만")));
    EXPECT_EQ(added.note, QStringLiteral("*할 일*"));
    // A new prompt is ticked for the user at once; sending it to attendees takes a separate tick.
    EXPECT_TRUE(m.checked().contains(SendTargetKey::prompt(added.id)));
    EXPECT_FALSE(m.attendeeChecked().contains(SendTargetKey::prompt(added.id)));
    EXPECT_EQ(store.prompts().last(), added);
    EXPECT_EQ(other->prompts().last(), added) << "other windows follow";

    // Editing keeps the place and the ticks; a code prompt without the markdown line is left alone.
    const SendPrompt second = m.prompts()[1];
    // The form works on a copy of the prompt. The id goes with it, which is how commit() finds the
    // entry to replace.
    PromptForm edit = PromptForm::opening(second);
    EXPECT_EQ(edit.instructions, second.instructions);
    edit.name = QStringLiteral("흐름");
    edit.selfOnly = true;
    edit.commit(m);
    EXPECT_EQ(m.prompts()[1].name, QStringLiteral("흐름"));
    EXPECT_EQ(m.prompts()[1].id, second.id);
    EXPECT_TRUE(m.prompts()[1].selfOnly);

    // Saving an edit of a prompt deleted meanwhile writes nothing.
    PromptForm stale = PromptForm::opening(second);
    m.deletePrompt(second.id);
    const QList<SendPrompt> before = store.prompts();
    stale.commit(m);
    EXPECT_EQ(store.prompts(), before);
}

// Checks the form against the fixture's rule first, then the default rule by host, port and
// scheme.
TEST_F(SendModelTest, WorkflowEditorAppliesTheURLRule) {
    SendModel m(nullptr, false, store, deps());
    WorkflowForm form = WorkflowForm::opening(std::nullopt);
    // An empty address is not yet a mistake: the hint does not warn, though saving is blocked.
    EXPECT_FALSE(form.hintWarns(m));
    EXPECT_FALSE(form.canSave(m));
    form.name = QStringLiteral("업로드");
    // Three ways to fail: another host, the right host with the wrong path, and text that is no
    // address.
    for (const QString& refused : {QStringLiteral("http://elsewhere.example/webhook/x"), server.urlOf("/other"),
                                   QStringLiteral("not a url")}) {
        form.url = refused;
        EXPECT_TRUE(form.hintWarns(m)) << refused.toStdString();
        EXPECT_FALSE(form.canSave(m)) << refused.toStdString();
    }
    // Surrounding spaces and line breaks are accepted, and the stored address below is without
    // them.
    form.url = QStringLiteral("\n ") + server.urlOf("/webhook/up") + QStringLiteral(" ");
    form.name = QStringLiteral("   ");
    EXPECT_FALSE(form.canSave(m));
    form.name = QStringLiteral(" 업로드 ");
    ASSERT_TRUE(form.canSave(m));
    form.commit(m);
    ASSERT_EQ(m.workflows().size(), 1);
    EXPECT_EQ(m.workflows()[0].name, QStringLiteral("업로드"));
    EXPECT_EQ(m.workflows()[0].url, server.urlOf("/webhook/up"));
    EXPECT_TRUE(m.checked().contains(SendTargetKey::workflow(m.workflows()[0].id)));

    WorkflowForm edit = WorkflowForm::opening(m.workflows()[0]);
    edit.url = server.urlOf("/webhook/up2");
    edit.commit(m);
    EXPECT_EQ(store.workflows()[0].url, server.urlOf("/webhook/up2"));
    // Editing the address keeps the workflow ticked, because the tick goes by id.
    EXPECT_TRUE(m.checked().contains(SendTargetKey::workflow(m.workflows()[0].id)));

    // The real rule: https on the workflow server's host and port only.
    SendTargetStore real(prefs);
    SendModel strict(nullptr, false, real, deps());
    const QString host = Config::n8nBaseURL().host();
    // Scheme and host are compared without regard to case, and port 443 equals no port, as it is
    // the default for https.
    EXPECT_TRUE(strict.isWorkflowAllowed(QStringLiteral(" HTTPS://") + host.toUpper() + QStringLiteral(":443/webhook/x\n")));
    EXPECT_FALSE(strict.isWorkflowAllowed(QStringLiteral("https://") + host + QStringLiteral(":8443/webhook/x")));
    EXPECT_FALSE(strict.isWorkflowAllowed(QStringLiteral("http://") + host + QStringLiteral("/webhook/x")));
    // The whole host has to match. Here it is just the beginning of a longer name, which a
    // comparison by prefix would accept.
    EXPECT_FALSE(strict.isWorkflowAllowed(QStringLiteral("https://") + host + QStringLiteral(".evil.example/webhook/x")));
    EXPECT_EQ(WorkflowForm::placeholder(), QStringLiteral("https://") + host + QStringLiteral("/webhook/…"));
    // The hint names why the typed address is refused.
    WorkflowForm typed = WorkflowForm::opening(std::nullopt);
    EXPECT_EQ(typed.hint(strict), WorkflowURLRule::registrationHint());
    typed.url = QStringLiteral("http://") + host + QStringLiteral("/webhook/x");
    // With the right host and the wrong scheme the hint asks for https; a foreign host, below,
    // gets the general text.
    EXPECT_EQ(typed.hint(strict), QStringLiteral("사내 n8n 웹훅은 https 주소만 등록할 수 있습니다 (https://") + host + u')');
    typed.url = QStringLiteral("https://elsewhere.example/webhook/x");
    EXPECT_EQ(typed.hint(strict), WorkflowURLRule::registrationHint());

    // A build pointed at the local fakes registers webhooks on their own address.
    vt::test::ScopedEnv fakes("VELLUMTAPE_N8N_BASE_URL", "http://127.0.0.1:18081/");
    EXPECT_EQ(WorkflowForm::placeholder(), QStringLiteral("http://127.0.0.1:18081/webhook/…"));
    typed.name = QStringLiteral("내 흐름");
    typed.url = QStringLiteral("http://127.0.0.1:18081/webhook/mine");
    EXPECT_TRUE(typed.canSave(strict));
}

// Checks that two copies differ in their webhook path, so two users who paste the example do not
// end up on the same address.
TEST_F(SendModelTest, TheExampleWorkflowGetsAFreshWebhookPathEachCopy) {
    const auto bundled = BundledResource::path(QString::fromLatin1(WorkflowTemplate::resourceName));
    ASSERT_TRUE(bundled) << "the example workflow is installed beside the program";
    const auto one = BundledResource::workflowExampleJSON();
    const auto two = BundledResource::workflowExampleJSON();
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    EXPECT_FALSE(one->contains(QLatin1String(WorkflowTemplate::placeholder)));
    // The path ends in a UUID in lower case, without braces.
    static const QRegularExpression path(QStringLiteral("vellumtape-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    QString a = *one, b = *two;
    // Once the paths are made equal the two texts must match, which shows that nothing else
    // differs between copies.
    EXPECT_EQ(a.replace(path, QStringLiteral("P")), b.replace(path, QStringLiteral("P")));

    // A workflow to paste, with nothing secret in it: no credentials, tokens or webhook ids.
    const QJsonDocument doc = QJsonDocument::fromJson(one->toUtf8());
    ASSERT_TRUE(doc.isObject());
    const QJsonArray nodes = doc.object().value("nodes").toArray();
    QStringList nodeNames;
    // The keys are checked node by node, since credentials and webhook ids sit on the nodes in an
    // n8n workflow.
    for (const QJsonValue& n : nodes) {
        const QJsonObject node = n.toObject();
        nodeNames << node.value("name").toString();
        EXPECT_FALSE(node.contains("credentials"));
        EXPECT_FALSE(node.contains("webhookId"));
    }
    EXPECT_TRUE(nodeNames.contains(QStringLiteral("입력 파싱")));
    for (const char* secret : {"xoxb-", "xoxp-", "Bearer ", "apiKey", "accessToken", "\"token\""})
        EXPECT_FALSE(one->contains(QLatin1String(secret))) << secret;

    // Other files: without the placeholder unchanged, missing or not UTF-8 nothing.
    const QString plain = vt::test::writeFile(home->root() + "/plain.json", "{\"a\":1}");
    EXPECT_EQ(BundledResource::workflowExampleJSON(plain), QStringLiteral("{\"a\":1}"));
    EXPECT_FALSE(BundledResource::workflowExampleJSON(home->root() + "/missing.json"));
    EXPECT_FALSE(BundledResource::workflowExampleJSON(std::nullopt));
    // The byte 0xFF does not occur in UTF-8, so the text cannot be decoded and no result is
    // returned.
    EXPECT_FALSE(BundledResource::workflowExampleJSON(vt::test::writeFile(home->root() + "/bad.json", "\xff\xfe")));

    EXPECT_TRUE(WorkflowTemplate::exampleInput().contains(QStringLiteral("\"user_email\": \"you@")));
    // This also rules out a line break at the end of the table, as split() would then give an
    // empty last entry.
    for (const QString& l : WorkflowTemplate::variablesTable().split('\n')) EXPECT_FALSE(l.isEmpty());
}
