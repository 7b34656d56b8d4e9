/*
 * Drives the recording model and its presentation rules without sound or a real calendar. The
 * fixture answers the model's start request itself, collects its other signals in lists and
 * supplies a clock that tests move by hand. Tests change the time, call tick() and then read the
 * phase, the recorded time, the lines and the texts made from them. Attendee tests attach a
 * directory filled from a cache file or a fake server; its results can arrive later, so they wait
 * for them in the event loop.
 */
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "VellumtapeCore/ManualRecording/ManualRecordPresentation.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Support/Error.h"
#include "tests/fakes/FakeDirectoryServer.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestHome.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace vt;
using vt::test::spinUntil;
using Phase = ManualRecordModel::Phase;
using P = ManualRecordPresentation;

namespace {

// Plays the recorder, the account and the clock for one model. Member order matters: prefs must
// exist before the model built on it, and email before the account that refers to it.
struct ModelTest : vt::test::HomeTest {
    // Wall-clock seconds the model reads through setClock; moving them shows in elapsed() once the
    // model looks again, usually at tick().
    double now = 1'700'000'000;
    Preferences prefs; // the test home's, handed in
    std::unique_ptr<ManualRecordModel> model = std::make_unique<ManualRecordModel>(prefs);
    QList<CaptureNotes> stops;
    QList<bool> pauses;
    QList<QString> asked;
    std::optional<RecentNames> saved;
    std::optional<QString> email = QStringLiteral("me@corp.example");
    struct Account : ManualRecordModel::Account {
        // A reference, so a test that calls email.reset() changes what later lookups return, even
        // after SetUp.
        std::optional<QString>& email;
        explicit Account(std::optional<QString>& email) : email(email) {}
        QCoro::Task<std::optional<QString>> ownEmail() override { return readEmail(email); }
    } account{email};

    // Also called by hand after a test replaces the model, because a new one starts without clock,
    // account or connections.
    void SetUp() override {
        model->setClock([this] { return now; });
        model->setAccount(&account);
        model->setKeepsRecentNames(false);
        ManualRecordModel* m = model.get();
        QObject::connect(m, &ManualRecordModel::recentNamesChanged, m, [this](const RecentNames& n) { saved = n; });
        // Answers each start request as a recorder that opened at once, so start() ends in the
        // recording phase.
        QObject::connect(m, &ManualRecordModel::startRequested, m, &ManualRecordModel::recordingStarted);
        QObject::connect(m, &ManualRecordModel::stopRequested, [this](const CaptureNotes& n) { stops.append(n); });
        QObject::connect(m, &ManualRecordModel::pauseChanged, [this](bool p) { pauses.append(p); });
        QObject::connect(m, &ManualRecordModel::questionAsked, [this](const QString& q) { asked.append(q); });
    }
    // Takes the value by copy: the coroutine frame then owns it, whereas a reference could dangle
    // if the coroutine outlived its caller.
    static QCoro::Task<std::optional<QString>> readEmail(std::optional<QString> value) { co_return value; }
    void startRecording() {
        // The phase is awaited in the event loop, as the start need not be finished when start()
        // returns.
        model->start();
        ASSERT_TRUE(spinUntil([&] { return model->phase() == Phase::recording; }));
    }
    // A line committed at the given recorded second.
    void commitAt(double seconds, const QString& text) {
        const double before = now;
        // Moves the clock by what is still missing: with 65 s recorded, a line at 125.4 adds 60.4.
        // It needs a running recording, since time does not count while paused.
        now = before + (seconds - model->elapsed());
        model->tick();
        model->appendCommitted(text);
    }
};

MeetingEvent event(const QString& id, const QString& title, QList<std::pair<QString, QString>> people, double start,
                   double end) {
    MeetingEvent e;
    e.id = id;
    e.title = title;
    e.start = start;
    e.end = end;
    for (const auto& [name, mail] : people) {
        MeetingEvent::Attendee a;
        // An empty name leaves the field unset, like a calendar guest known only by address.
        if (!name.isEmpty()) a.name = name;
        a.email = mail;
        e.attendees.append(a);
    }
    return e;
}

} // namespace

// The wall clock set forward 4 h or back 45 s while recording: the recorded time is what
// really passed, and the limit does not stop the recording early.
TEST_F(ModelTest, TheRecordedTimeIgnoresStepsOfTheWallClock) {
    double real = 0;
    // Separate clocks: the first is the wall clock, the second a steady one that moves only with
    // real. Recorded time has to follow the second.
    model->setClocks([this] { return now; }, [&real] { return 5000 + real; });
    for (const double step : {4.0 * 3600, -45.0}) {
        SCOPED_TRACE(step);
        startRecording();
        real += 30;
        // With the step of 4 h the wall clock gains 14430 s, beyond the 10800 s limit; with -45 it
        // goes back 15 s. Both rounds must still show 30 s.
        now += 30 + step;
        model->tick();
        EXPECT_DOUBLE_EQ(model->elapsed(), 30);
        EXPECT_EQ(model->phase(), Phase::recording);
        model->stop();
        model->markStopped();
        // Stop, markStopped and reset bring the model back to idle; start() does nothing from
        // another phase, so the second round needs all of this.
        model->reset();
    }
}

TEST_F(ModelTest, TheClockLeavesPausesOutAndTheLimitStopsOnce) {
    startRecording();
    int starts = 0;
    QObject::connect(model.get(), &ManualRecordModel::startRequested, [&] { ++starts; });
    model->start(); // not idle: nothing
    EXPECT_EQ(starts, 0);

    now += 300;
    model->tick();
    EXPECT_DOUBLE_EQ(model->elapsed(), 300);
    model->togglePause();
    EXPECT_EQ(model->phase(), Phase::paused);
    now += 600;
    model->tick();
    EXPECT_DOUBLE_EQ(model->elapsed(), 300) << "the clock stands while paused";
    model->togglePause();
    now += 10;
    model->tick();
    // 300 s before the pause and 10 s after it; the 600 s between are left out.
    EXPECT_DOUBLE_EQ(model->elapsed(), 310);
    EXPECT_EQ(pauses, (QList<bool>{true, false}));

    // 10500 s: the countdown shows; at the limit the model stops itself, once.
    now += 10500 - 310;
    model->tick();
    auto status = P::footerStatus(model->error(), model->isActive(), model->elapsed());
    EXPECT_EQ(status.text, QStringLiteral("3시간 상한까지 05:00"));
    // 10500 + 300 reaches the limit of 10800 s, so this tick asks for the stop itself.
    now += 300;
    model->tick();
    EXPECT_EQ(model->phase(), Phase::stopping);
    EXPECT_EQ(model->error(), ManualRecordModel::limitNotice);
    now += 5;
    // Another tick while stopping must not ask again; a second stop request would show in stops.
    model->tick();
    EXPECT_EQ(stops.size(), 1);
    EXPECT_EQ(P::footerStatus(model->error(), model->isActive(), model->elapsed()).kind, P::FooterStatus::Kind::error);

    // The stop has two steps: the model stays in stopping until the recorder side reports back
    // through markStopped().
    model->markStopped();
    EXPECT_EQ(model->phase(), Phase::stopped);
    model->stop();
    EXPECT_EQ(stops.size(), 1) << "stop after the stop does nothing";
}

// While the recorder cannot record (the sound server lost, a full disk), the footer says
// so, the header says the recording is not running and why, the live badge no longer
// claims to transcribe, and the clock stands; when the recorder is back all go on by
// themselves.
TEST_F(ModelTest, ARecorderProblemShowsInTheFooterAndStopsTheClock) {
    const QString lost = QStringLiteral("소리 서버에 연결할 수 없습니다");
    const auto caption = [&] { return P::headerCaption(model->phase(), model->recorderProblem()); };
    const auto badge = [&] {
        // The fallback to an empty badge makes a missing one fail the comparison instead of
        // dereferencing an empty optional.
        return P::liveBadge(LiveTranscriberStatus::live(), model->recorderProblem().has_value()).value_or(P::Badge{});
    };
    model->setRecorderProblem(lost);
    EXPECT_FALSE(model->error()) << "nothing is shown before a recording";
    startRecording();
    EXPECT_EQ(caption(), QStringLiteral("녹음 중"));
    EXPECT_EQ(badge(), (P::Badge{QStringLiteral("받아쓰기 중"), P::Badge::Tone::accent}));
    now += 40;
    // No tick came in between, so the model has to credit the 40 s up to the loss by itself.
    model->setRecorderProblem(lost);
    EXPECT_EQ(P::footerStatus(model->error(), model->isActive(), model->elapsed()).text, lost);
    EXPECT_EQ(caption(), QStringLiteral("녹음되지 않고 있습니다 — 소리 서버에 연결할 수 없습니다"));
    EXPECT_EQ(badge(), (P::Badge{QStringLiteral("받아쓰기 멈춤"), P::Badge::Tone::warning}));
    EXPECT_EQ(P::footerStatus(model->error(), model->isActive(), model->elapsed()).pane, std::nullopt)
        << "no device's settings are to blame";
    now += 25;
    model->tick();
    EXPECT_DOUBLE_EQ(model->elapsed(), 40) << "nothing is recorded meanwhile";
    // Pausing and resuming are two reasons apart from the recorder problem: ending the pause must
    // leave the other one holding the clock.
    model->togglePause();
    model->togglePause(); // a resume does not start the clock while the recorder is away
    now += 5;
    model->tick();
    EXPECT_DOUBLE_EQ(model->elapsed(), 40);

    model->setRecorderProblem(std::nullopt);
    EXPECT_FALSE(model->error());
    EXPECT_EQ(caption(), QStringLiteral("녹음 중"));
    EXPECT_EQ(badge().text, QStringLiteral("받아쓰기 중"));
    now += 10;
    model->tick();
    // 40 s before the loss plus 10 s after the return; the 25 s and 5 s in between are never
    // added.
    EXPECT_DOUBLE_EQ(model->elapsed(), 50);

    // A problem that clears never takes away an error of another kind.
    model->setError(QStringLiteral("다른 오류"));
    model->setRecorderProblem(lost);
    model->setRecorderProblem(std::nullopt);
    EXPECT_EQ(model->error(), QStringLiteral("다른 오류"));
}

TEST_F(ModelTest, AFailedStartGoesBackToIdleWithTheReason) {
    // Removes the fixture's answer to startRequested; otherwise the model would be told both that
    // recording began and that it failed.
    QObject::disconnect(model.get(), &ManualRecordModel::startRequested, nullptr, nullptr);
    QObject::connect(model.get(), &ManualRecordModel::startRequested, model.get(),
                     [m = model.get()] { m->startFailed(QStringLiteral("마이크를 열 수 없습니다")); });
    model->start();
    ASSERT_TRUE(spinUntil([&] { return model->phase() == Phase::idle; }));
    EXPECT_EQ(model->error(), QStringLiteral("마이크를 열 수 없습니다"));
    // The settings pane is picked from words in the error text, here the one for the microphone.
    EXPECT_EQ(P::privacyPane(*model->error()), P::PrivacyPane::microphone);
    model->stop();
    EXPECT_TRUE(stops.isEmpty());

    // Built without SetUp, so nothing is connected to startRequested and no one could ever answer
    // it.
    ManualRecordModel bare(prefs);
    bare.start();
    EXPECT_EQ(bare.phase(), Phase::idle) << "no start while no one listens";
}

TEST_F(ModelTest, LinesAreStampedOnTheRecordedClockAndTheExportReadsThem) {
    startRecording();
    // Only white space: it is dropped, so the transcript below begins with the line at 65 s.
    model->appendCommitted(QStringLiteral("  \n "));
    model->setPartial(QStringLiteral("부분"));
    commitAt(65, QStringLiteral("  첫 줄 "));
    // A committed line replaces the partial text that led up to it.
    EXPECT_TRUE(model->partial().isEmpty());
    model->togglePause();
    now += 1000; // wall-clock time passes while paused
    model->togglePause();
    commitAt(125.4, QStringLiteral("둘째 줄"));
    // Stamps cut fractions off, so 125.4 s reads 02:05, and the 1000 s paused are not in it.
    EXPECT_EQ(model->transcriptText(), QStringLiteral("[01:05] 첫 줄\n[02:05] 둘째 줄"));
    EXPECT_EQ(model->exportText(), QStringLiteral("# 실시간 받아쓰기 (화자 구분 없음, 자동 인식 결과)\n[01:05] 첫 줄\n[02:05] 둘째 줄\n"));

    // The chat: a failed answer retried leaves no trace; history leaves the open question out.
    model->ask(QStringLiteral("  요약?  "));
    EXPECT_EQ(asked, QList<QString>{QStringLiteral("요약?")});
    model->ask(QStringLiteral("또?"));
    EXPECT_EQ(asked.size(), 1) << "no question while an answer is pending";
    model->failAnswer(QStringLiteral("실패"));
    model->retryLast();
    // The question and its pending answer: the retry takes the place of the failed answer instead
    // of adding a second pair.
    EXPECT_EQ(model->messages().size(), 2);
    EXPECT_TRUE(model->messages().last().pending);
    model->answer(QStringLiteral("요약입니다"));
    EXPECT_EQ(model->exportText(), QStringLiteral("# 채팅\nQ: 요약?\n\nA: 요약입니다\n\n# 실시간 받아쓰기 (화자 구분 없음, "
                                                  "자동 인식 결과)\n[01:05] 첫 줄\n[02:05] 둘째 줄\n"));
    model->ask(QStringLiteral("다음"));
    const auto history = model->recentHistory();
    // Only the finished pair counts; the question just asked is still waiting for its answer.
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0], (ManualRecordModel::HistoryItem{QStringLiteral("user"), QStringLiteral("요약?")}));
    EXPECT_EQ(history[1].text, QStringLiteral("요약입니다"));

    // A line placed by its audio keeps its own time however late it comes, and never
    // lands after the recorded time.
    const double recorded = model->elapsed();
    model->appendCommitted(QStringLiteral("늦게 온 줄"), 12.5);
    model->appendCommitted(QStringLiteral("앞선 시각"), recorded + 30);
    ASSERT_EQ(model->lines().size(), 4);
    // Lines stay in order of arrival: this one follows the line at 125.4 s although its own time
    // is earlier.
    EXPECT_DOUBLE_EQ(model->lines()[2].at, 12.5);
    // Its time of recorded + 30 is cut back to the recorded time.
    EXPECT_DOUBLE_EQ(model->lines()[3].at, recorded);
    model->stop();
    model->appendCommitted(QStringLiteral("멈춘 뒤"));
    EXPECT_EQ(model->lines().size(), 4) << "after the stop lines are ignored";
    model->reset();
    EXPECT_EQ(model->phase(), Phase::idle);
    EXPECT_TRUE(model->lines().isEmpty());
    EXPECT_EQ(model->exportText(), QStringLiteral("# 실시간 받아쓰기 (화자 구분 없음, 자동 인식 결과)\n\n"));
}

TEST_F(ModelTest, TheStopRemembersThePeopleAndSendsOnlyTheirEmails) {
    model->setAttendees({QStringLiteral("김철수"), QStringLiteral("손님")});
    model->pickDirectoryEntry({QStringLiteral("이영희"), QStringLiteral("yh@corp.example"), QStringLiteral("U1")});
    // Setting the list anew drops the picked name, while the pick had also stored an address. The
    // notes sent at the stop must be filtered by the names still listed.
    model->setAttendees({QStringLiteral("김철수"), QStringLiteral("손님")}); // 이영희 removed again
    model->setKeywords({QStringLiteral("로드맵")});
    startRecording();
    model->stop();
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(stops[0].attendees, (QStringList{QStringLiteral("김철수"), QStringLiteral("손님")}));
    EXPECT_TRUE(stops[0].emails.isEmpty()) << "e-mails of removed attendees stay behind";
    EXPECT_EQ(stops[0].keywords, QStringList{QStringLiteral("로드맵")});
    // The stop reports the names through recentNamesChanged even though the fixture turned keeping
    // them off.
    ASSERT_TRUE(saved.has_value());
}

TEST(ManualRecordFormat, ClockTextsAndMeter) {
    // Fractions are cut, never rounded up: 59.9 stays 00:59 and 3599.9 stays 59:59. Hours appear
    // only from 3600 s on, without a leading zero.
    const QList<std::pair<double, QString>> clock{{0, "00:00"},        {5.7, "00:05"},     {59.9, "00:59"},
                                                  {3599.9, "59:59"},   {3600, "1:00:00"}, {3723, "1:02:03"},
                                                  {10800, "3:00:00"}};
    for (const auto& [s, text] : clock) EXPECT_EQ(ManualRecordModel::format(s), text) << s;
    EXPECT_EQ(P::limitText(), QStringLiteral("/ 3:00:00"));

    // Must come before the preferences, so that they are opened in the test home.
    const vt::test::TestHome home;
    Preferences prefs; // the test home's, handed in
    ManualRecordModel m(prefs);
    m.applyMicLevel(1);
    EXPECT_FLOAT_EQ(m.micLevel(), 1);
    // The meter rises at once but falls by a fifth per update: 1, then 0.8, then 0.8 × 0.8 = 0.64.
    m.applyMicLevel(0);
    EXPECT_FLOAT_EQ(m.micLevel(), 0.8f);
    m.applyMicLevel(0.001f); // -60 dBFS: only decays
    EXPECT_FLOAT_EQ(m.micLevel(), 0.64f);
    // Each fifth of the scale lights a bar once it is reached in full: 0.59 gives two, 0.6 three,
    // and only 1.0 all five.
    const QList<std::pair<float, int>> bars{{0, 0}, {0.2f, 1}, {0.59f, 2}, {0.6f, 3}, {0.99f, 4}, {1.0f, 5}};
    for (const auto& [level, lit] : bars) EXPECT_EQ(P::litBars(level), lit) << level;
}

TEST(ManualRecordPresentationRules, FooterStatusPanesButtonsLinksAndJumps) {
    using K = P::FooterStatus::Kind;
    EXPECT_EQ(P::footerStatus(std::nullopt, true, 10499).kind, K::none);
    // The countdown starts with 300 s left: 10800 - 10500 reads 05:00. A second earlier nothing is
    // shown.
    EXPECT_EQ(P::footerStatus(std::nullopt, true, 10500).text, QStringLiteral("3시간 상한까지 05:00"));
    // Past the limit the remaining time stays at zero instead of turning negative.
    EXPECT_EQ(P::footerStatus(std::nullopt, true, 11000).text, QStringLiteral("3시간 상한까지 00:00"));
    EXPECT_EQ(P::footerStatus(std::nullopt, false, 10600).kind, K::none);
    // An error takes precedence over the countdown that would be due at this time.
    EXPECT_EQ(P::footerStatus(QStringLiteral("x"), true, 10600).kind, K::error);
    // The text names both sources; system audio wins over the microphone.
    EXPECT_EQ(P::privacyPane(QStringLiteral("시스템 오디오와 마이크")), P::PrivacyPane::systemAudio);
    EXPECT_EQ(P::privacyPane(QStringLiteral("디스크")), std::nullopt);

    EXPECT_FALSE(P::buttons(Phase::starting, false).first().enabled);
    EXPECT_TRUE(P::buttons(Phase::idle, false).first().returnKey);
    EXPECT_TRUE(P::buttons(Phase::stopping, true).isEmpty());
    const auto paused = P::buttons(Phase::paused, false);
    ASSERT_EQ(paused.size(), 2);
    EXPECT_EQ(paused[0].title, QStringLiteral("회의록 만들기"));
    EXPECT_FALSE(paused[0].returnKey) << "no key finishes a recording";
    EXPECT_EQ(paused[1].title, QStringLiteral("녹음 재시작"));
    const auto stopped = P::buttons(Phase::stopped, false);
    EXPECT_FALSE(stopped[0].enabled);
    EXPECT_TRUE(stopped[1].enabled);
    EXPECT_FALSE(P::fieldsEnabled(Phase::stopping));
    EXPECT_FALSE(P::uploadEnabled(Phase::paused));
    EXPECT_EQ(P::liveBadge(LiveTranscriberStatus::live())->text, QStringLiteral("받아쓰기 중"));
    // Reconnecting transcribes nothing: the badge must not read as if it did.
    EXPECT_EQ(P::liveBadge(LiveTranscriberStatus::reconnecting(2)),
              (P::Badge{QStringLiteral("받아쓰기 다시 연결 중"), P::Badge::Tone::warning}));
    EXPECT_EQ(P::liveBadge(LiveTranscriberStatus::stopped()), std::nullopt);
    EXPECT_EQ(P::emptyTranscriptText(LiveTranscriberStatus::failed(QStringLiteral("끊김"))),
              QStringLiteral("받아쓰기를 이어가지 못했습니다 — 끊김"));

    // The scheme, the host t and a numeric path must all fit; the next three links each break one
    // of them.
    EXPECT_EQ(P::timestampLink(QUrl(QStringLiteral("vellumtape://t/75"))), 75.0);
    EXPECT_EQ(P::timestampLink(QUrl(QStringLiteral("vellumtape://t/abc"))), std::nullopt);
    EXPECT_EQ(P::timestampLink(QUrl(QStringLiteral("vellumtape://x/75"))), std::nullopt);
    EXPECT_EQ(P::timestampLink(QUrl(QStringLiteral("https://t/75"))), std::nullopt);
    EXPECT_TRUE(P::opensExternally(QUrl(QStringLiteral("https://example.com"))));
    // A link with the file scheme must not be handed to the desktop.
    EXPECT_FALSE(P::opensExternally(QUrl(QStringLiteral("file:///etc/passwd"))));

    const ManualRecordModel::Line a{QUuid::createUuid(), 10.0, QStringLiteral("a")};
    const ManualRecordModel::Line b{QUuid::createUuid(), 20.0, QStringLiteral("b")};
    const QList<ManualRecordModel::Line> lines{a, b};
    // 19.6 reaches the line at 20.0 but 19.4 does not. No fixed tolerance explains this together
    // with the next test, where 11 reaches 11.99: a gap of 0.99 s is accepted there, one of 0.6 s
    // refused here.
    EXPECT_EQ(P::jumpTarget(lines, 19.6), b.id);
    EXPECT_EQ(P::jumpTarget(lines, 19.4), a.id);
    // A time before the first line goes to the first line, and one beyond the last to the last.
    EXPECT_EQ(P::jumpTarget(lines, 2), a.id);
    EXPECT_EQ(P::jumpTarget(lines, 500), b.id);
    EXPECT_EQ(P::jumpTarget({}, 5), std::nullopt);
}

// A stamp cited in an answer names the whole second a line shows: it lands on that line.
TEST(ManualRecordPresentationRules, CitedStampLandsOnTheLineShownWithIt) {
    using P = ManualRecordPresentation;
    // Chosen around whole seconds: 11.7 and 11.99 share the stamp 00:11, while 12.0, only 0.01 s
    // later, already shows 00:12.
    const QList<double> starts{0.4, 9.2, 11.7, 11.99, 12.0, 59.95, 75.3};
    QList<ManualRecordModel::Line> lines;
    for (double at : starts) lines.append({QUuid::createUuid(), at, QStringLiteral("줄")});
    // Every stamp as the window shows it, cited back, reaches the latest line shown with it.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString shown = ManualRecordModel::format(lines[i].at);
        // Looks for the last line with the same stamp: from 11.7 it moves on to 11.99 and stops
        // before 12.0, so both expect the line at 11.99.
        qsizetype latest = i;
        while (latest + 1 < lines.size() && ManualRecordModel::format(lines[latest + 1].at) == shown) ++latest;
        const double cited = std::floor(lines[i].at);
        EXPECT_EQ(P::jumpTarget(lines, cited), lines[latest].id) << shown.toStdString();
    }
    struct Case {
        double cited;
        qsizetype line;
    };
    // 11 lands on 11.99 and 75 on 75.3. Stamps no line shows fall back to the line before: 10 goes
    // to 9.2 and 60 to 59.95.
    for (const Case& c : {Case{11, 3}, Case{10, 1}, Case{59, 5}, Case{60, 5}, Case{75, 6}, Case{0, 0}}) {
        EXPECT_EQ(P::jumpTarget(lines, c.cited), lines[c.line].id) << c.cited;
    }
}

namespace {

// The user's directory address is in capitals while the account gives it in lower case, so finding
// the own entry depends on ignoring case.
struct AttendeeTest : ModelTest {
    const DirectoryEntry me{QStringLiteral("나본인"), QStringLiteral("ME@corp.example"), QStringLiteral("U0")};
    const DirectoryEntry kim{QStringLiteral("김철수"), QStringLiteral("kim@corp.example"), QStringLiteral("U1")};
    std::unique_ptr<DirectoryService> directory;

    void withDirectory(QList<DirectoryEntry> entries) {
        DirectoryCache cache{home->appSupport() + QStringLiteral("/directory.json")};
        // The entries come from this cache, saved with the current time; no fake server is started
        // for the service.
        cache.save(entries, QDateTime::currentDateTimeUtc());
        directory = std::make_unique<DirectoryService>(cache, QUrl(QStringLiteral("http://127.0.0.1:9/none")));
        model->attachDirectory(*directory);
    }
    // The event holds one guest with an address only and one with a name. The fixed default id
    // makes two calls yield the same event.
    MeetingEventLookup meeting(const QString& id = QStringLiteral("ev1")) {
        return MeetingEventLookup::found({event(id, QStringLiteral("주간 회의"),
                                                {{QString(), QStringLiteral("kim@corp.example")},
                                                 {QStringLiteral("Park"), QStringLiteral("park@corp.example")}},
                                                now - 600, now + 1800)});
    }
};

} // namespace

TEST_F(AttendeeTest, TheUsersOwnEntryJoinsAndAPrefillReplacesAFieldHoldingOnlyIt) {
    withDirectory({me, kim});
    // The own entry needs the account's address, which comes from a coroutine, hence the wait.
    ASSERT_TRUE(spinUntil([&] { return model->selfEntry().has_value(); }));
    EXPECT_EQ(model->attendees(), QStringList{me.name});

    vt::test::LogWatch log;
    model->prefill(meeting(), now - 300, now + 300);
    EXPECT_EQ(model->eventTitle(), QStringLiteral("주간 회의"));
    EXPECT_EQ(model->autofilledFrom(), QStringLiteral("주간 회의"));
    // The field held only the user, which counts as untouched, so the prefill may replace it.
    EXPECT_TRUE(model->attendees().contains(kim.name)) << "the directory names the calendar's bare address";
    EXPECT_TRUE(model->attendees().contains(me.name)) << "the user's own name comes back after the prefill";
    EXPECT_EQ(model->keywords(), QStringList{QStringLiteral("주간 회의")});
    EXPECT_EQ(log.count(QStringLiteral("수동 녹음 자동 채움 결과: 참석자 ")), 1);

    const QStringList before = model->attendees();
    model->prefill(meeting(), now - 300, now + 300);
    EXPECT_EQ(model->attendees(), before) << "the same event twice changes nothing";

    model->prefill(MeetingEventLookup::of(MeetingEventLookup::Kind::needsReauth), now - 300, now + 300);
    // A calendar that cannot be read is logged with its reason and leaves the attendees as they
    // were.
    EXPECT_EQ(log.count(QStringLiteral("수동 녹음 자동 채움: 캘린더를 읽지 못했다 (needsReauth)")), 1);
    EXPECT_EQ(model->attendees(), before);
}

TEST_F(AttendeeTest, AHandTypedNameDoesNotStopTheUserButADirectoryPickWithTheUsersAddressDoes) {
    model->setAttendees({QStringLiteral("손님")});
    withDirectory({me, kim});
    ASSERT_TRUE(spinUntil([&] { return model->selfEntry().has_value(); }));
    EXPECT_EQ(model->attendees(), (QStringList{QStringLiteral("손님"), me.name}));

    // The old model goes first; only then does withDirectory() replace the service that model was
    // attached to.
    model = std::make_unique<ManualRecordModel>(prefs);
    SetUp();
    model->pickDirectoryEntry({QStringLiteral("별명"), QStringLiteral("me@corp.example"), QStringLiteral("U0")});
    withDirectory({me, kim});
    // Waiting for the own entry first gives the check below its meaning: the user is known by now
    // and still not added, as the picked entry has the same address.
    ASSERT_TRUE(spinUntil([&] { return model->selfEntry().has_value(); }));
    EXPECT_EQ(model->attendees(), QStringList{QStringLiteral("별명")});
}

TEST_F(AttendeeTest, AfterTheStopTheUsersNameIsNotAdded) {
    startRecording();
    model->stop();
    withDirectory({me});
    // The entry is still looked up after the stop; an empty list before this point could just mean
    // that it had not arrived yet.
    ASSERT_TRUE(spinUntil([&] { return model->selfEntry().has_value(); }));
    EXPECT_TRUE(model->attendees().isEmpty());
}

TEST_F(AttendeeTest, ADirectoryArrivingAfterThePrefillResolvesNamesWhileTheFieldIsUntouched) {
    // Without an own address no user entry joins, so the field holds only what the prefill put
    // there.
    email.reset();
    vt::test::FakeDirectoryServer server;
    directory = std::make_unique<DirectoryService>(DirectoryCache{home->appSupport() + QStringLiteral("/d.json")},
                                                   server.url());
    // Added before the directory is attached, so it is there when the service asks the server;
    // this cache file was never written.
    server.users.append(QJsonObject{{"name", kim.name}, {"email", kim.email}, {"id", kim.id}});
    model->prefill(meeting(), now - 300, now + 300);
    const QStringList raw = model->attendees();
    EXPECT_FALSE(raw.contains(kim.name)) << "without the directory the bare address gives no name";
    model->attachDirectory(*directory);
    ASSERT_TRUE(spinUntil([&] { return model->attendees().contains(kim.name); }));
}

TEST_F(AttendeeTest, ARecentNameAlsoInTheDirectoryIsOfferedOnceAsTheDirectoryRow) {
    RecentNames recent;
    recent.remember({{kim.name, kim.email}, {QStringLiteral("김영수"), QStringLiteral("ys@corp.example")}});
    // Saved before the model is built anew, so that the new one can find the names in the
    // preferences.
    PrepareAutofill::saveRecentNames(prefs, recent);
    model = std::make_unique<ManualRecordModel>(prefs);
    SetUp();
    email.reset();
    withDirectory({kim});
    // The draft fits both recent names, but 김철수 is in the directory too and must show up only in
    // that list.
    model->setAttendeeDraft(QStringLiteral("김"));
    const auto dir = model->directorySuggestions();
    const auto rec = model->attendeeSuggestions();
    ASSERT_EQ(dir.size(), 1);
    EXPECT_EQ(dir[0].name, kim.name);
    ASSERT_EQ(rec.size(), 1);
    EXPECT_EQ(rec[0].name, QStringLiteral("김영수"));
    // A recent name has no directory id, so its address serves as the id.
    EXPECT_EQ(rec[0].id, QStringLiteral("ys@corp.example"));
    // A recent row goes through the same pick as a directory row: it clears the draft and stores
    // the address under the name.
    model->pickDirectoryEntry(rec[0]);
    EXPECT_TRUE(model->attendeeDraft().isEmpty());
    EXPECT_EQ(model->attendeeEmails().value(QStringLiteral("김영수")), QStringLiteral("ys@corp.example"));
}
