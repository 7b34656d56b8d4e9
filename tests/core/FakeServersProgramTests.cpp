// `vt-fake-servers` as a user starts it (no options), driven by the app's own clients with
// the environment the program prints: what it serves must be enough to try the whole road.
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Calendar/CalendarClient.h"
#include "VellumtapeCore/Calendar/MeetingEventRule.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Directory/SlackDirectory.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Send/SendClient.h"
#include "VellumtapeCore/Send/SendTargets.h"
#include "VellumtapeCore/Transcription/TranscriptBuilder.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"
#include "tests/support/Await.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vt;
using vt::test::await;
using vt::test::spinUntil;

namespace {

class FakeServersProgramTest : public vt::test::HomeTest {
protected:
    void SetUp() override {
        // Six ports from a random base; another run holding one of them makes the program
        // stop at once, and the next base is tried.
        for (int attempt = 0; attempt < 10 && !started(); ++attempt) {
            output.clear();
            process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::MergedChannels);
            QObject::connect(process.get(), &QProcess::readyRead, [this] { output += process->readAll(); });
            const int port = 20000 + int(QRandomGenerator::global()->bounded(40000));
            process->start(QStringLiteral(VT_BINARY_DIR "/tests/vt-fake-servers"), {"--port", QString::number(port)});
            ASSERT_TRUE(process->waitForStarted()) << "vt-fake-servers is built beside the tests";
            ASSERT_TRUE(spinUntil([&] { return started() || process->state() == QProcess::NotRunning; }));
        }
        ASSERT_TRUE(started()) << output.toStdString();
        // The environment the program tells the app to run with.
        static const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
            const auto m = it.next();
            env.push_back(std::make_unique<vt::test::ScopedEnv>(m.captured(1).toUtf8().constData(), m.captured(2).toUtf8()));
        }
        static const QRegularExpression refresh(QStringLiteral("^refresh token: (\\S+)$"), QRegularExpression::MultilineOption);
        creds->items.insert(CredentialKey::googleRefreshToken, refresh.match(QString::fromUtf8(output)).captured(1));
    }
    void TearDown() override {
        if (!process) return;
        process->kill();
        process->waitForFinished();
    }
    bool started() const { return output.contains("export VELLUMTAPE_REALTIME_URL="); }

    std::unique_ptr<QProcess> process;
    QByteArray output;
    std::vector<std::unique_ptr<vt::test::ScopedEnv>> env;
    vt::test::ScopedMemoryCredentials creds;
};

} // namespace

TEST_F(FakeServersProgramTest, ServesASampleDayAndTakesAWorkflowOnItsOwnAddress) {
    // Meetings around now, with attendees, as the range window asks for them.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    GoogleAuth auth(GoogleEndpoints::standard());
    CalendarClient calendar(auth);
    const MeetingEventLookup lookup = await(calendar.events(now - 3 * 3600, now + 3 * 3600));
    ASSERT_EQ(lookup.kind, MeetingEventLookup::Kind::events);
    ASSERT_EQ(lookup.events.size(), 3);
    const auto current = MeetingEventRule::primary(lookup.events, now - 60, now);
    ASSERT_TRUE(current) << "one meeting is under way";
    EXPECT_TRUE(MeetingEventRule::primary(lookup.events, now - 1800, now - 1200)) << "one ended a little before";
    EXPECT_TRUE(MeetingEventRule::primary(lookup.events, now + 3600, now + 3700)) << "one is still to come";
    for (const MeetingEvent& e : lookup.events) {
        EXPECT_GE(e.attendees.size(), 3) << e.title.toStdString();
        EXPECT_TRUE(e.colorHex && e.colorHex->startsWith(u'#')) << e.title.toStdString();
    }

    // The directory names the attendees the calendar gives without a name, and offers
    // suggestions while a name is typed.
    DirectoryService directory(DirectoryCache(home->appSupport() + QStringLiteral("/directory.json")));
    directory.refreshIfStale();
    ASSERT_TRUE(spinUntil([&] { return !directory.refreshing(); }));
    ASSERT_EQ(directory.entries().size(), 5);
    for (const DirectoryEntry& d : directory.entries()) EXPECT_FALSE(d.id.isEmpty()) << d.name.toStdString();
    const QStringList names = MeetingEventRule::attendeeNames(*current, directory.entries());
    EXPECT_EQ(names.size(), current->attendees.size()) << "every attendee has a name: " << names.join(u',').toStdString();
    const auto offered = SlackDirectory::suggestions(directory.entries(), QStringLiteral("박"), {}, 8);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].name, QStringLiteral("박보라"));

    // A workflow on the fakes' own address is allowed, and its call arrives there.
    const QString url = Config::n8nBaseURL().resolved(QUrl(QStringLiteral("webhook/my-flow"))).toString();
    ASSERT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:"))) << url.toStdString();
    EXPECT_TRUE(WorkflowURLRule::isAllowed(url));
    await(SendClient().callWorkflow(url, QJsonObject{{QStringLiteral("title"), QStringLiteral("디자인 리뷰")}}));
    EXPECT_TRUE(spinUntil([&] { return output.contains("[workflow] POST /webhook/my-flow"); })) << output.toStdString();
}

// What a newcomer sees first: the sample meeting runs as long as the audio sent, the
// delivery reports each attendee's DM in the words the send shows for a workflow, and the
// assistant answers in plain prose that cites the transcript.
TEST_F(FakeServersProgramTest, SampleDayFollowsTheAudioAndAnswersPlainly) {
    GoogleAuth auth(GoogleEndpoints::standard());
    DriveClient drive(auth);
    TranscriptionClient::Timing timing;
    timing.now = [] { return 0.0; };
    timing.sleep = [](double, CancelToken) -> QCoro::Task<void> { co_return; };
    const TranscriptionClient transcription(Config::n8nBaseURL(), timing);
    const auto transcribe = [&](int seconds) {
        // 64 kbit/s of audio, as our files hold.
        const QString path = home->root() + QStringLiteral("/upload-%1.m4a").arg(seconds);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(seconds * 8000, '\0'));
        file.close();
        const QString id = await(drive.upload(path, QStringLiteral("capture.m4a"), std::nullopt));
        const QString job = await(transcription.requestTranscription(id, QStringLiteral("a@x"), QDateTime::currentDateTimeUtc(),
                                                                     QDateTime::currentDateTimeUtc(), TranscriptionParameters{}));
        return TranscriptBuilder::utterances(await(transcription.poll(job)));
    };
    for (const int seconds : {60, 1200}) {
        const QList<Utterance> lines = transcribe(seconds);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_GE(lines.size(), seconds / 15) << seconds;
        EXPECT_LT(lines.last().start, seconds) << seconds;
        EXPECT_GT(lines.last().start, seconds - 30) << seconds;
        EXPECT_EQ(TranscriptBuilder::speakerIds(lines).size(), 2);
    }

    const SendClient::Ack ack = await(SendClient().deliver(QJsonObject{
        {QStringLiteral("recipients"), QJsonArray{QJsonObject{{"name", "최서연"}, {"email", "seoyeon.choi@quarnix.example"}},
                                                  QJsonObject{{"name", "김민지"}, {"email", "Min.Ji@quarnix.example"}}}}}));
    EXPECT_EQ(ack.message, QStringLiteral("전달됨"));
    EXPECT_EQ(ack.recipients, (QList<SendClient::Ack::RecipientAck>{{"seoyeon.choi@quarnix.example", true},
                                                                    {"Min.Ji@quarnix.example", true}}));

    QNetworkAccessManager network;
    QNetworkRequest ask(Config::n8nBaseURL().resolved(QUrl(QStringLiteral("webhook/vellumtape/live-summary"))));
    ask.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject question{{"text", "[00:03] 안녕하세요, 회의를 시작하겠습니다.\n[00:11] 출시는 다음 달입니다."},
                               {"question", "지금까지 뭐가 정해졌어?"}};
    QNetworkReply* reply = network.post(ask, QJsonDocument(question).toJson());
    ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
    const QString answer = QJsonDocument::fromJson(reply->readAll()).object().value("text").toString();
    reply->deleteLater();
    EXPECT_TRUE(answer.contains(QStringLiteral("[00:11]"))) << answer.toStdString();
    for (const char* probe : {"<", "file:", "]("}) EXPECT_FALSE(answer.contains(QLatin1String(probe))) << answer.toStdString();
}
