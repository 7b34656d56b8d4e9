// `vt-fake-servers` as a user starts it (no options), driven by the app's own clients with
// the environment the program prints: what it serves must be enough to try the whole road.
#include "Accounts/GoogleAuth.h"
#include "Accounts/CredentialStore.h"
#include "Calendar/CalendarClient.h"
#include "Calendar/MeetingEventRule.h"
#include "Config/Config.h"
#include "Directory/DirectoryService.h"
#include "Directory/SlackDirectory.h"
#include "Send/SendClient.h"
#include "Send/SendTargets.h"
#include "support/Await.h"
#include "support/MemoryCredentialBackend.h"
#include "support/TestHome.h"

#include <QDateTime>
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
