#include "RangeSelection/PrepareModel.h"

#include "Config/Config.h"
#include "Config/Preferences.h"
#include "Directory/DirectoryService.h"
#include "Support/AppNotifications.h"
#include "Support/SignalWait.h"
#include "support/Await.h"
#include "support/FakePrepareServices.h"
#include "support/KoreanText.h"
#include "support/QtPrinters.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace vt;
using namespace vt::test;

namespace vt {
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << '[' << r.lower << ", " << r.upper << ']'; }
} // namespace vt

namespace {

using Lane = PrepareModel::Lane;
using Pieces = QList<TimeRange>;

// Lets a test decide when an awaited fake answers.
class Gate : public QObject {
    Q_OBJECT
public:
    bool held = false;
    QCoro::Task<void> pass() {
        if (held) co_await nextSignal(this, &Gate::opened);
    }
    void open() {
        held = false;
        emit opened();
    }
signals:
    void opened();
};

class NullPlayback : public PreviewPlayback {
    Q_OBJECT
public:
    QCoro::Task<void> seek(double) override { co_return; }
    void play() override {}
    void pause() override {}
};

struct NullOutput : PreviewPlaybackFactory {
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return std::make_shared<NullPlayback>(); }
};

LevelTrack flatTrack(double start, int seconds, std::optional<float> level) {
    return LevelTrack(start, QList<std::optional<float>>(seconds, level));
}

ChunkFile chunk(const QString& name, double start, double length = 60) {
    return ChunkFile(QUrl::fromLocalFile(QStringLiteral("/buffer/") + name), start, length);
}

MeetingEvent event(const QString& id, const QString& title, double start, double end,
                   QList<MeetingEvent::Attendee> attendees = {}) {
    MeetingEvent e;
    e.id = id;
    e.title = title;
    e.start = start;
    e.end = end;
    e.attendees = std::move(attendees);
    return e;
}

QString orgMail(const QString& user) { return user + QLatin1Char('@') + Config::organisationDomain(); }

// One model with fake loaders and the record of what it handed back.
class PrepareModelTest : public HomeTest {
protected:
    // A rewind of [T0, T0 + 600] over a buffer that reaches 30 minutes further back.
    static constexpr double T0 = 1'800'000'000;
    TimeRange range{T0, T0 + 600};
    TimeRange bounds{T0 - 1800, T0 + 600};

    QList<Lane> lanes{{"mic", "마이크", "mic", flatTrack(T0 - 1800, 2400, 0.1f)},
                      {"sys", "스피커", "speaker.wave.2", flatTrack(T0 - 1800, 2400, 0.1f)}};
    bool holdLevels = false;
    std::vector<std::unique_ptr<Gate>> levelGates; // one per load, in call order
    int levelLoads = 0;
    QList<TimeRange> levelBounds;
    Gate fillGate;
    QList<ChunkFile> filled;
    QHash<QString, QList<float>> chunkLevels;
    MeetingEventLookup lookup = MeetingEventLookup::found({});
    TranscriptTrack transcript;
    QList<QElapsedTimer> transcriptLoads;
    std::vector<PrepareModel::Outcome> commits;
    int closes = 0;
    bool withEvents = true;
    bool withTranscript = false;
    bool composeFails = false;

    PreviewPlayer* makePlayer() {
        return new PreviewPlayer(
            [this](TimeRange, QStringList) -> QCoro::Task<AudioComposition> {
                if (composeFails) throw Error(QStringLiteral("오디오를 읽지 못했습니다"));
                AudioComposition c;
                c.addTrack();
                c.track(0).insert(QStringLiteral("/buffer/a.m4a"), 0, 48000, 0);
                co_return c;
            },
            std::make_shared<NullOutput>());
    }

    std::unique_ptr<PrepareModel> make(PrepareModel::Source source, TimeRange b, bool isSample = false,
                                       std::optional<double> earliest = std::nullopt) {
        auto loadLevels = [this](TimeRange b) -> QCoro::Task<QList<Lane>> {
            ++levelLoads;
            levelBounds.append(b);
            levelGates.push_back(std::make_unique<Gate>());
            Gate* gate = levelGates.back().get();
            gate->held = holdLevels;
            co_await gate->pass();
            // Each load labels its lanes with its call number.
            QList<Lane> answer = lanes;
            const int call = levelLoads;
            for (Lane& lane : answer) lane.symbol = QString::number(call);
            co_return answer;
        };
        auto fillPending = [this](ChunkFile c) -> QCoro::Task<std::optional<QList<float>>> {
            filled.append(c);
            co_await fillGate.pass();
            const auto it = chunkLevels.find(c.url.fileName());
            if (it == chunkLevels.end()) co_return std::nullopt;
            co_return *it;
        };
        auto services = std::make_shared<FakePrepareServices>();
        services->levels = loadLevels;
        services->pending = fillPending;
        if (withEvents) services->events = [this](TimeRange) -> QCoro::Task<MeetingEventLookup> { co_return lookup; };
        if (withTranscript)
            services->transcript = [this](TimeRange) -> QCoro::Task<TranscriptTrack> {
                transcriptLoads.append(QElapsedTimer());
                transcriptLoads.last().start();
                co_return transcript;
            };
        services->committed = [this](PrepareModel::Outcome o) { commits.push_back(std::move(o)); };
        services->closing = [this] { ++closes; };
        return std::make_unique<PrepareModel>(std::move(source), b, earliest, isSample, /*forcePreview*/ false,
                                              std::move(services), Preferences::shared(), makePlayer());
    }
    std::unique_ptr<PrepareModel> makeDrag(bool isSample = false) {
        return make(PrepareModel::Source::drag(range), bounds, isSample);
    }
    void startAndLoad(PrepareModel& m) {
        m.start();
        ASSERT_TRUE(spinUntil([&] { return !m.loadingLevels(); }));
    }
    static void flushSignals(PrepareModel& m) {
        bool derived = false;
        QObject scope; // the connection ends with this frame
        QObject::connect(&m, &PrepareModel::signalsChanged, &scope, [&] { derived = true; });
        ASSERT_TRUE(spinUntil([&] { return derived; }));
    }
    static std::optional<ChannelSelection> storedChannels() {
        const auto data = Preferences::shared().dataValue(QStringLiteral("capture.channels"));
        return data ? ChannelSelection::fromJson(*data) : std::nullopt;
    }
};

} // namespace

TEST_F(PrepareModelTest, RewindOpensOnTheRangeAndCommitsOnce) {
    Preferences::shared().set(QStringLiteral("experiment.previewTranscript"), false);
    auto m = makeDrag();
    EXPECT_EQ(m->selections(), (Pieces{range}));
    EXPECT_EQ(m->cap(), range.upper);
    EXPECT_EQ(m->floor(), bounds.lower);
    EXPECT_EQ(m->geometry().bounds, bounds);
    EXPECT_EQ(m->geometry().visible, (TimeRange{T0 - 600, T0 + 600})); // padded, shifted back to the cap
    EXPECT_TRUE(m->loadingLevels());
    EXPECT_TRUE(m->showsSelectHint());
    EXPECT_EQ(m->channels(), (ChannelSelection{true, true}));

    startAndLoad(*m);
    ASSERT_EQ(m->lanes().size(), 2);
    EXPECT_EQ(m->lanes()[1].track, lanes[1].track);
    EXPECT_EQ(levelBounds, (QList<TimeRange>{bounds}));
    ASSERT_EQ(m->streamSignals().size(), 2);
    EXPECT_TRUE(m->signal("mic")->hasSignal);
    EXPECT_DOUBLE_EQ(m->signal("mic")->ratio, 1.0);
    EXPECT_FALSE(m->blocker());

    m->setAttendees({"A", "B"});
    m->setAttendeeEmails({{"A", orgMail("a")}, {"C", orgMail("c")}});
    m->setKeywords({"분기 계획"});
    m->begin();
    m->begin();
    m->cancel();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(closes, 1);
    const auto& o = commits.front();
    EXPECT_EQ(o.channels, (ChannelSelection{true, true}));
    EXPECT_EQ(o.selection, range);
    EXPECT_EQ(o.selections, (Pieces{range}));
    EXPECT_EQ(o.notes.attendees, (QStringList{"A", "B"}));
    EXPECT_EQ(o.notes.keywords, (QStringList{"분기 계획"}));
    EXPECT_EQ(o.notes.emails, (QMap<QString, QString>{{"A", orgMail("a")}}));
    EXPECT_FALSE(o.notes.eventTitle);
    ASSERT_TRUE(o.parameters.keyterms);
    EXPECT_TRUE(o.parameters.keyterms->contains("분기 계획"));

    const auto recent = PrepareModel::loadRecentNames();
    EXPECT_EQ(recent.people, (QList<RecentNames::Person>{{"A", orgMail("a")}}));
    EXPECT_TRUE(m->recentNames().people.isEmpty()); // the published copy keeps its value
}

TEST_F(PrepareModelTest, PracticeWritesNoPreferencesAndCancelWaitsForSaving) {
    lanes[1].track = flatTrack(T0 - 1800, 2400, std::nullopt); // system stream silent
    auto sample = makeDrag(/*isSample*/ true);
    EXPECT_FALSE(sample->showsSelectHint());
    startAndLoad(*sample);
    EXPECT_EQ(sample->channels(), (ChannelSelection{true, false}));
    sample->setAttendees({"A"});
    sample->setAttendeeEmails({{"A", orgMail("a")}});
    sample->begin();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_FALSE(storedChannels());
    EXPECT_FALSE(Preferences::shared().contains("capture.recentAttendees"));

    auto m = makeDrag();
    startAndLoad(*m);
    m->setSavingAudio(true);
    m->cancel();
    EXPECT_FALSE(m->isFinished());
    m->begin();
    EXPECT_EQ(commits.size(), 1u);
    m->setSavingAudio(false);
    m->cancel();
    EXPECT_TRUE(m->isFinished());
    EXPECT_EQ(closes, 2);
    m->begin();
    EXPECT_EQ(commits.size(), 1u);
}

TEST_F(PrepareModelTest, SilentSystemLaneIsDroppedOnceAndStored) {
    lanes[1].track = flatTrack(T0 - 1800, 2400, std::nullopt);
    auto m = makeDrag();
    startAndLoad(*m);
    EXPECT_EQ(m->channels(), (ChannelSelection{true, false}));
    EXPECT_EQ(storedChannels(), (ChannelSelection{true, false}));
    EXPECT_FALSE(m->signal("sys")->hasSignal);

    // Sound on the system stream later does not bring it back.
    lanes[1].track = flatTrack(T0 - 1800, 2400, 0.2f);
    m->setChannels({true, true});
    EXPECT_EQ(storedChannels(), (ChannelSelection{true, true}));
    auto again = makeDrag();
    EXPECT_EQ(again->channels(), (ChannelSelection{true, true}));

    // Both off blocks the start, with its sentence.
    m->setChannels({false, false});
    ASSERT_TRUE(m->blocker());
    EXPECT_EQ(m->blocker()->kind(), StartBlocker::Kind::noChannelSelected);
    m->begin();
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(PrepareSources::loadChannels(Preferences::shared()), (ChannelSelection{true, true})); // stored both-off reads as both on
}

TEST_F(PrepareModelTest, StoredChannelChoiceIsRepaired) {
    struct Case {
        std::optional<QByteArray> stored;
        ChannelSelection read;
    };
    const Case cases[] = {
        {std::nullopt, {true, true}},
        {QByteArray(R"({"mic":false,"system":false})"), {true, true}},
        {QByteArray(R"({"mic":true,"system":false})"), {true, false}},
        {QByteArray(R"({"mic":false,"system":true})"), {false, true}},
        {QByteArray(R"({"mic":true})"), {true, true}},
        {QByteArray("not json"), {true, true}},
    };
    for (const Case& c : cases) {
        if (c.stored) Preferences::shared().set("capture.channels", *c.stored);
        else Preferences::shared().remove("capture.channels");
        EXPECT_EQ(PrepareSources::loadChannels(Preferences::shared()), c.read) << (c.stored ? c.stored->constData() : "none");
    }
}

TEST_F(PrepareModelTest, HandlesAndNudgesKeepPieceLimits) {
    // A strip [0, 2048] whose cap is 2000; pointer positions in a strip as wide as the window.
    auto m = make(PrepareModel::Source::drag({1000, 2000}), {0, 2048});
    auto reset = [&](Pieces pieces) { m->apply({0, 0}, false, pieces); };
    struct Case {
        const char* name;
        Pieces start;
        PrepareModel::Handle handle;
        double time;
        Pieces result;
    };
    const Case cases[] = {
        {"end later", {{1000, 1600}}, PrepareModel::Handle::end, 1605, {{1000, 1605}}},
        {"end shorter than 10 s", {{1000, 1600}}, PrepareModel::Handle::end, 1004, {{1000, 1010}}},
        {"end to the cap", {{1000, 1600}}, PrepareModel::Handle::end, 2000, {{1000, 2000}}},
        {"start near the end", {{1000, 1600}}, PrepareModel::Handle::start, 1595, {{1590, 1600}}},
        {"start moves only the first piece", {{1000, 1100}, {1500, 1600}}, PrepareModel::Handle::start, 1050,
         {{1050, 1100}, {1500, 1600}}},
    };
    for (const Case& c : cases) {
        reset(c.start);
        // Aim the pointer at the time through the visible window, as the strip does.
        m->setVisible({0, 2048});
        m->dragHandle(c.handle, c.time, 2048);
        EXPECT_EQ(m->selections(), c.result) << c.name;
    }

    reset({{1000, 1050}});
    m->nudgeStart(60);
    EXPECT_EQ(m->selections(), (Pieces{{1040, 1050}}));
    EXPECT_EQ(m->geometry().visible, StripGeometry::fitted({1040, 1050}, {0, 2048}));
    m->nudgeLength(60);
    EXPECT_EQ(m->selections(), (Pieces{{1040, 1110}}));
    m->nudgeLength(-600);
    EXPECT_EQ(m->selections(), (Pieces{{1040, 1050}}));
    m->setStart(-50);
    EXPECT_EQ(m->selections(), (Pieces{{0, 1050}}));

    // Empty selection: the handles work on [floor, cap].
    m->apply({-0.5, 20}, true, {}); // the second left at the floor is too short after clamping
    EXPECT_TRUE(m->selections().isEmpty());
    EXPECT_EQ(m->selection(), (TimeRange{0, 2000}));
    m->setVisible({0, 2048});
    m->dragHandle(PrepareModel::Handle::end, 1000, 2048);
    EXPECT_EQ(m->selections(), (Pieces{{0, 1000}}));
}

TEST_F(PrepareModelTest, LongPiecesStopAtThreeHours) {
    auto m = make(PrepareModel::Source::drag({20000, 31000}), {0, 32768});
    m->setVisible({0, 32768});
    m->dragHandle(PrepareModel::Handle::start, 100, 32768);
    EXPECT_EQ(m->selections(), (Pieces{{20200, 31000}}));

    // A selection totalling more than 3 hours is blocked, exactly 3 hours is not.
    m->apply({0, 0}, false, {{0, 5400}, {10000, 15400}});
    EXPECT_TRUE(m->blocker() == std::nullopt || m->blocker()->kind() != StartBlocker::Kind::tooLong);
    m->apply({0, 0}, false, {{0, 5400}, {10000, 15400.5}});
    ASSERT_TRUE(m->blocker());
    EXPECT_EQ(m->blocker()->kind(), StartBlocker::Kind::tooLong);
    EXPECT_DOUBLE_EQ(m->blocker()->seconds(), 10800.5);
}

TEST_F(PrepareModelTest, ApplyAddsAndRemovesAndTurnsTheHintOff) {
    auto m = make(PrepareModel::Source::drag({1000, 2000}), {0, 2000});
    ASSERT_TRUE(m->showsSelectHint());
    struct Case {
        const char* name;
        TimeRange range;
        bool removing;
        Pieces base;
        Pieces result;
    };
    const Case cases[] = {
        {"removing everything leaves one second", {995, 1100}, true, {{1000, 1100}}, {{995, 996}}},
        {"removing in the middle", {1020, 1030}, true, {{1000, 1100}}, {{1000, 1020}, {1030, 1100}}},
        {"adding across a 0.4 s gap merges", {1100, 1200}, false, {{1000, 1099.6}}, {{1000, 1200}}},
        {"adding across a 1 s gap stays apart", {1100, 1200}, false, {{1000, 1099}}, {{1000, 1099}, {1100, 1200}}},
        {"adding is clamped to the cap", {1050, 2500}, false, {{1000, 1060}}, {{1000, 2000}}},
        {"removing at the floor: the second is clamped to 0.5 s and dropped", {-0.5, 50}, true, {{0, 40}}, {}},
    };
    for (const Case& c : cases) {
        m->apply(c.range, c.removing, c.base);
        EXPECT_EQ(m->selections(), c.result) << c.name;
    }
    EXPECT_FALSE(m->showsSelectHint());
    EXPECT_EQ(Preferences::shared().boolValue("hint.prepareSelect.v1"), true);
    EXPECT_FALSE(makeDrag()->showsSelectHint());
    EXPECT_FALSE(make(PrepareModel::Source::upload({}), {0, 1})->showsSelectHint());
}

TEST_F(PrepareModelTest, MeetingBarSelectsTheMeetingAndShowsIt) {
    auto m = make(PrepareModel::Source::drag({30000, 40000}), {0, 40000});
    ASSERT_TRUE(m->showsSelectHint());
    struct Case {
        const char* name;
        TimeRange meeting;
        Pieces result;
    };
    const Case cases[] = {
        {"a four-hour meeting keeps its last three hours", {20000, 34400}, {{23600, 34400}}},
        {"a five-second meeting widens to ten before its end", {1000, 1005}, {{995, 1005}}},
        {"a meeting past the cap ends there", {39990, 45000}, {{39990, 40000}}},
        {"a meeting that ended before the floor changes nothing", {-500, -100}, {{39990, 40000}}},
        {"a meeting starting at the cap changes nothing", {40000, 41000}, {{39990, 40000}}},
    };
    for (const Case& c : cases) {
        m->selectMeeting(c.meeting);
        EXPECT_EQ(m->selections(), c.result) << c.name;
        EXPECT_EQ(m->geometry().visible, StripGeometry::fitted(c.result.first(), m->geometry().bounds)) << c.name;
    }
    EXPECT_TRUE(m->showsSelectHint());
}

TEST_F(PrepareModelTest, EdgeGrowthIsPacedDuringADrag) {
    auto m = make(PrepareModel::Source::drag({5000, 5100}), {0, 10000});
    double now = 100;
    m->selectionPart().clock = [&] { return now; };
    const TimeRange before = m->geometry().visible;
    m->dragHandle(PrepareModel::Handle::end, 499, 500);
    const TimeRange grown = m->geometry().visible;
    EXPECT_GT(grown.upper, before.upper);
    now += 0.1;
    m->dragHandle(PrepareModel::Handle::end, 499, 500);
    EXPECT_EQ(m->geometry().visible, grown);
    now += 0.05;
    m->dragHandle(PrepareModel::Handle::end, 499, 500);
    EXPECT_GT(m->geometry().visible.upper, grown.upper);
}

TEST_F(PrepareModelTest, ExtendBackLowersTheFloorByADayAtMost) {
    struct Case {
        double earliestBefore; // seconds before the strip's lower bound
        double firstStep;
    };
    const Case cases[] = {{3 * 86400, 86400}, {10 * 3600, 10 * 3600}, {0.5, 0}};
    for (const Case& c : cases) {
        auto m = make(PrepareModel::Source::drag(range), bounds, false, bounds.lower - c.earliestBefore);
        startAndLoad(*m);
        m->extendBack();
        EXPECT_DOUBLE_EQ(m->floor(), bounds.lower - c.firstStep);
        EXPECT_DOUBLE_EQ(m->geometry().bounds.lower, bounds.lower - c.firstStep);
        EXPECT_EQ(m->selections(), (Pieces{range}));
        ASSERT_TRUE(spinUntil([&] { return !m->extendingBack(); }));
        if (c.earliestBefore == 3 * 86400) {
            m->extendBack();
            EXPECT_DOUBLE_EQ(m->floor(), bounds.lower - 2 * 86400);
            ASSERT_TRUE(spinUntil([&] { return !m->extendingBack(); }));
        }
    }
    // Uploads and rewinds without an archive never extend.
    auto upload = make(PrepareModel::Source::upload({}), {0, 1}, false, -1e6);
    upload->extendBack();
    EXPECT_EQ(upload->floor(), 0);
}

TEST_F(PrepareModelTest, FirstLoadOvertakenByExtensionOrCloseAppliesNothing) {
    lanes[1].track = flatTrack(T0 - 1800, 2400, std::nullopt); // would drop "sys"
    const double earlier = bounds.lower - 7200;
    holdLevels = true;
    int previews = 0;
    auto countPreviews = [&](AudioComposition, TimeRange) -> QCoro::Task<QList<PreviewLine>> {
        ++previews;
        co_return QList<PreviewLine>{};
    };
    {
        // The first load answers before the extension's: it is dropped, the extension applies.
        auto m = make(PrepareModel::Source::drag(range), bounds, false, earlier);
        fakeServices(*m).preview = countPreviews;
        m->start();
        m->extendBack();
        ASSERT_EQ(levelLoads, 2);
        levelGates[0]->open();
        ASSERT_TRUE(spinUntil([&] { return !m->loadingLevels(); }));
        EXPECT_TRUE(m->lanes().isEmpty());
        EXPECT_EQ(m->channels(), (ChannelSelection{true, true}));
        EXPECT_FALSE(storedChannels());
        EXPECT_EQ(previews, 0);
        levelGates[1]->open();
        ASSERT_TRUE(spinUntil([&] { return !m->extendingBack(); }));
        EXPECT_EQ(m->lanes().first().symbol, "2");
        // The task that applied the first lanes dropped the silent channel.
        EXPECT_EQ(m->channels(), (ChannelSelection{true, false}));
        EXPECT_EQ(storedChannels(), (ChannelSelection{true, false}));
    }
    Preferences::shared().remove("capture.channels");
    levelGates.clear();
    levelLoads = 0;
    {
        // The extension's lanes come first; the stale first load then changes nothing.
        auto m = make(PrepareModel::Source::drag(range), bounds, false, earlier);
        m->start();
        m->extendBack();
        levelGates[1]->open();
        ASSERT_TRUE(spinUntil([&] { return !m->extendingBack(); }));
        EXPECT_FALSE(m->loadingLevels());
        EXPECT_EQ(m->channels(), (ChannelSelection{true, false}));
        m->setChannels({true, true});
        levelGates[0]->open();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(m->lanes().first().symbol, "2");
        EXPECT_EQ(m->channels(), (ChannelSelection{true, true}));
    }
    Preferences::shared().remove("capture.channels");
    levelGates.clear();
    {
        auto m = makeDrag();
        fakeServices(*m).preview = countPreviews;
        m->start();
        m->cancel();
        levelGates[0]->open();
        ASSERT_TRUE(spinUntil([&] { return !m->loadingLevels(); }));
        EXPECT_TRUE(m->lanes().isEmpty());
        EXPECT_EQ(m->channels(), (ChannelSelection{true, true}));
        EXPECT_FALSE(storedChannels());
        EXPECT_EQ(previews, 0);
    }
}

TEST_F(PrepareModelTest, PendingChunksFillNearestToTheSelectionFirst) {
    const auto far = chunk("far.m4a", T0 - 300);
    const auto micNear = chunk("mic-near.m4a", T0 - 10);
    const auto sysNear = chunk("sys-near.m4a", T0 - 10);
    lanes[0].track = LevelTrack(T0 - 1800, QList<std::optional<float>>(2400), {far, micNear});
    lanes[1].track = LevelTrack(T0 - 1800, QList<std::optional<float>>(2400), {sysNear});
    chunkLevels = {{"mic-near.m4a", QList<float>(60, 0.5f)}, {"sys-near.m4a", QList<float>(60, 0.5f)}};
    auto m = makeDrag();
    startAndLoad(*m);
    ASSERT_TRUE(spinUntil([&] { return filled.size() == 3; }));
    EXPECT_EQ(filled, (QList<ChunkFile>{micNear, sysNear, far}));
    ASSERT_TRUE(spinUntil([&] { return m->lanes()[1].track.pending.isEmpty(); }));
    EXPECT_EQ(m->lanes()[0].track.pending, (QList<ChunkFile>{far})); // no levels: stays pending
    EXPECT_EQ(m->lanes()[0].track.levels[1790], 0.5f);
}

TEST_F(PrepareModelTest, SignalsAreDebouncedAndBeginFlushesThem) {
    // Sound only in the first ten minutes before the range.
    lanes[0].track = flatTrack(T0 - 1800, 1200, 0.5f);
    lanes[1].track = flatTrack(T0 - 1800, 1200, 0.5f);
    auto m = makeDrag();
    startAndLoad(*m);
    ASSERT_TRUE(m->blocker());
    EXPECT_EQ(m->blocker()->kind(), StartBlocker::Kind::selectedChannelsSilent);

    // Pieces of 10 s and 30 s weigh their ratios by length.
    const TimeRange p1{T0 - 1000, T0 - 990}, p2{T0 - 615, T0 - 585};
    m->apply({0, 0}, false, {p1, p2});
    flushSignals(*m);
    const double r1 = m->lanes()[0].track.scan(p1).audibleRatio, r2 = m->lanes()[0].track.scan(p2).audibleRatio;
    EXPECT_EQ(r1, 1.0);
    EXPECT_GT(r2, 0.0);
    EXPECT_LT(r2, 1.0);
    EXPECT_NEAR(m->signal("mic")->ratio, (10 * r1 + 30 * r2) / 40, 1e-9);

    // begin() right after a change uses the new selection, not the stale signals.
    m->apply({0, 0}, false, {range});
    flushSignals(*m);
    ASSERT_TRUE(m->blocker());
    m->apply({0, 0}, false, {{T0 - 1000, T0 - 900}});
    m->begin();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.front().selections, (Pieces{{T0 - 1000, T0 - 900}}));
}

TEST_F(PrepareModelTest, PlaybackFollowsTheChannelsAndClearsAfterAFailedComposition) {
    auto m = makeDrag();
    startAndLoad(*m);
    PlaybackClock* clock = m->playback();
    m->togglePlayback();
    EXPECT_TRUE(clock->isPlaying());
    EXPECT_EQ(clock->playhead(), range.lower);
    ASSERT_TRUE(spinUntil([&] { return m->player()->isLoaded(); }));
    EXPECT_EQ(m->player()->streams(), (QStringList{"mic", "sys"}));
    EXPECT_EQ(m->player()->window(), m->geometry().visible);
    m->togglePlayback();
    EXPECT_FALSE(clock->isPlaying());
    EXPECT_FALSE(clock->playhead());

    composeFails = true;
    m->playFrom(T0 + 10, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !clock->isPlaying(); }));
    EXPECT_FALSE(clock->playhead());

    m->setChannels({false, false});
    m->playFrom(T0 + 10, std::nullopt);
    EXPECT_FALSE(clock->isPlaying());
}

TEST_F(PrepareModelTest, ChunkNotificationsReloadTheTranscriptOnceAfterTheLast) {
    withTranscript = true;
    Preferences::shared().set(QStringLiteral("experiment.previewTranscript"), true);
    transcript.lines = {{"mic-1", T0 + 5, T0 + 8, "안녕하세요", "mic", PreviewLine::Kind::speech}};
    transcript.pending = {chunk("p.m4a", T0 + 60)};
    auto m = makeDrag();
    startAndLoad(*m);
    ASSERT_TRUE(spinUntil([&] { return transcriptLoads.size() == 1 && m->previewWindow(); }));
    EXPECT_EQ(m->previewWindow(), bounds);
    EXPECT_EQ(m->previewLines().size(), 1);
    EXPECT_EQ(m->selectedPendingCount(), 1);
    EXPECT_FALSE(m->previewIsStale());

    int sent = 0;
    QElapsedTimer lastSent;
    QTimer burst;
    burst.setTimerType(Qt::PreciseTimer);
    QObject::connect(&burst, &QTimer::timeout, [&] {
        emit AppNotifications::shared().chunkTranscribed(QUrl::fromLocalFile("/buffer/x.m4a"));
        lastSent.start();
        if (++sent == 3) burst.stop();
    });
    burst.start(100);
    ASSERT_TRUE(spinUntil([&] { return transcriptLoads.size() == 2; }));
    EXPECT_EQ(sent, 3);
    EXPECT_GE(lastSent.elapsed() - transcriptLoads.last().elapsed(), 400);
    // Nothing else follows.
    QElapsedTimer settle;
    settle.start();
    spinUntil([&] { return settle.elapsed() > 600; }, 1000);
    EXPECT_EQ(transcriptLoads.size(), 2);

    m->cancel();
    emit AppNotifications::shared().chunkTranscribed(QUrl());
    settle.restart();
    spinUntil([&] { return settle.elapsed() > 600; }, 1000);
    EXPECT_EQ(transcriptLoads.size(), 2);
}

TEST_F(PrepareModelTest, PreviewLinesFollowChannelsSegmentsAndSelection) {
    withTranscript = true;
    Preferences::shared().set(QStringLiteral("experiment.previewTranscript"), true);
    // Speech from T0 + 100 to T0 + 200 on both streams.
    QList<std::optional<float>> levels(2400, 0.0f);
    for (int i = 1900; i < 2000; ++i) levels[i] = 0.5f;
    lanes[0].track = LevelTrack(T0 - 1800, levels);
    lanes[1].track = LevelTrack(T0 - 1800, levels);
    transcript.lines = {
        {"a", T0 + 120, T0 + 125, "첫째", "mic", PreviewLine::Kind::speech},
        {"b", T0 + 110, T0 + 115, "둘째", "sys", PreviewLine::Kind::speech},
        {"c", T0 + 10, T0 + 12, "밖", "mic", PreviewLine::Kind::speech},
        {"d", T0 + 130, T0 + 131, "", "", PreviewLine::Kind::speech},
        {"e", T0 + 180, T0 + 190, "셋째", "mic", PreviewLine::Kind::speech},
    };
    auto m = makeDrag();
    startAndLoad(*m);
    ASSERT_TRUE(spinUntil([&] { return m->previewWindow().has_value(); }));
    ASSERT_EQ(m->speechSegments().size(), 1);
    const qint64 id = m->speechSegments().first().id;
    auto texts = [](const QList<PreviewLine>& lines) {
        QStringList out;
        for (const auto& l : lines) out << l.text;
        return out;
    };
    EXPECT_EQ(texts(m->previewLinesBySegment().value(id)), (QStringList{"둘째", "첫째", "셋째"}));
    EXPECT_EQ(texts(m->selectionPreviewLines()), (QStringList{"첫째", "둘째", "밖", "셋째"}));

    m->setChannels({true, false});
    EXPECT_EQ(texts(m->previewLinesBySegment().value(id)), (QStringList{"첫째", "셋째"}));
    EXPECT_EQ(texts(m->selectionPreviewLines()), (QStringList{"첫째", "밖", "셋째"}));

    m->apply({0, 0}, false, {{T0 + 100, T0 + 120}});
    EXPECT_EQ(texts(m->selectionPreviewLines()), QStringList{}); // a start at the upper end is outside
}

namespace {

// Composition and transcription of an upload's preview, each released by the test.
struct PreviewRuns {
    Gate gate;
    int started = 0;
    QList<PreviewLine> answer{{"0", 3, 5, "업로드", "", PreviewLine::Kind::speech}};
    std::function<QCoro::Task<QList<PreviewLine>>(AudioComposition, TimeRange)> transcribe() {
        return [this](AudioComposition, TimeRange window) -> QCoro::Task<QList<PreviewLine>> {
            ++started;
            co_await gate.pass();
            QList<PreviewLine> lines = answer;
            for (auto& l : lines) l.start += window.lower, l.end += window.lower;
            co_return lines;
        };
    }
};

UploadLayout::Plan twoFiles() {
    UploadLayout::Plan plan;
    plan.placements = {{QUrl::fromLocalFile("/picked/a.m4a"), 0, 1000, 0, 0}, {QUrl::fromLocalFile("/picked/b.m4a"), 1000, 1500, 0, 0}};
    plan.totalDuration = 2500;
    return plan;
}

} // namespace

TEST_F(PrepareModelTest, UploadPreviewRunsOwnTheBusyFlagByGeneration) {
    withEvents = false;
    lanes = {{"file", "파일", "doc", LevelTrack(0, QList<std::optional<float>>(2500, 0.3f))}};
    PreviewRuns runs;
    auto m = std::unique_ptr<PrepareModel>();
    {
        auto built = make(PrepareModel::Source::upload(twoFiles()), {0, 2500});
        m = std::move(built);
    }
    // forcePreview is off: the switch is on by default, so the run starts after the levels.
    fakeServices(*m).preview = runs.transcribe();
    runs.gate.held = true;
    startAndLoad(*m);
    ASSERT_TRUE(m->previewBusy());
    ASSERT_TRUE(spinUntil([&] { return runs.started == 1; }));

    // A newer run overtakes the first: the first ends without touching the flag.
    m->runPreview();
    ASSERT_TRUE(spinUntil([&] { return runs.started == 2; }));
    runs.gate.open(); // releases both
    ASSERT_TRUE(spinUntil([&] { return !m->previewBusy(); }));
    ASSERT_EQ(m->previewLines().size(), 1);
    const TimeRange window = m->previewTargetWindow();
    EXPECT_EQ(window.upper - window.lower, 900);
    EXPECT_EQ(m->previewWindow(), window);
    EXPECT_DOUBLE_EQ(m->previewLines().first().start, window.lower + 3);
    EXPECT_FALSE(m->previewIsStale());
    EXPECT_EQ(m->selectionPreviewLines().size(), 1); // stream "" counts for an upload

    // Scrolling far away makes the text stale.
    m->setVisible({1500, 2500});
    EXPECT_TRUE(m->previewIsStale());

    // A run ended by close() clears the flag even though no newer run started.
    runs.gate.held = true;
    m->runPreview();
    ASSERT_TRUE(m->previewBusy());
    m->cancel();
    runs.gate.open();
    ASSERT_TRUE(spinUntil([&] { return !m->previewBusy(); }));
    EXPECT_EQ(m->previewWindow(), window); // the cancelled run published nothing

    // The upload texts.
    EXPECT_EQ(m->uploadDetail(), QStringLiteral("순서: a.m4a → b.m4a"));
    EXPECT_EQ(m->headline(), QStringLiteral("📄 2개 파일 · 00:00 – 41:40 · 41분"));
}

// A picked file's levels are computed after the window opens: until they are, its signal
// reads "재는 중…", not "소리 없음", and nothing blocks the start for silence.
TEST_F(PrepareModelTest, UploadSignalReadsMeasuringUntilItsLevelsArrive) {
    withEvents = false;
    const ChunkFile file(QUrl::fromLocalFile("/picked/long.m4a"), 0, 120);
    lanes = {{"file", "파일", "doc", LevelTrack(0, QList<std::optional<float>>(120, std::nullopt), {file})}};
    chunkLevels = {{"long.m4a", QList<float>(120, 0.5f)}};
    UploadLayout::Plan plan;
    plan.placements = {{file.url, 0, 120, 0, 0}};
    plan.totalDuration = 120;
    fillGate.held = true;
    auto m = make(PrepareModel::Source::upload(plan), {0, 120});
    startAndLoad(*m);
    ASSERT_TRUE(spinUntil([&] { return filled.size() == 1; }));
    ASSERT_TRUE(m->signal("file"));
    EXPECT_EQ(m->signal("file")->summary(), QStringLiteral("재는 중…"));
    EXPECT_FALSE(m->blocker());

    fillGate.open();
    ASSERT_TRUE(spinUntil([&] { return m->lanes()[0].track.pending.isEmpty(); }));
    EXPECT_EQ(m->signal("file")->summary(), QStringLiteral("구간의 100%에서 소리"));
}

TEST_F(PrepareModelTest, UploadWithSilentFileCannotStart) {
    withEvents = false;
    lanes = {{"file", "파일", "doc", LevelTrack(0, QList<std::optional<float>>(1, std::nullopt))}};
    UploadLayout::Plan plan;
    plan.placements = {{QUrl::fromLocalFile("/picked/short.m4a"), 0, 0.4, 0, 0}};
    plan.totalDuration = 0.4;
    auto m = make(PrepareModel::Source::upload(plan), {0, 1});
    EXPECT_EQ(m->cap(), 0.4);
    EXPECT_EQ(m->selections(), (Pieces{{0, 0.4}}));
    startAndLoad(*m);
    ASSERT_TRUE(m->blocker());
    EXPECT_EQ(m->blocker()->kind(), StartBlocker::Kind::selectedChannelsSilent);
    EXPECT_TRUE(m->blocker()->names().isEmpty());
    EXPECT_EQ(m->channels(), (ChannelSelection{true, true})); // never switched for an upload
    EXPECT_FALSE(m->uploadDetail());
}

TEST(PrepareModelTexts, DurationsOffsetsAndUploadDetail) {
    const std::pair<double, const char*> durations[] = {
        {0, "0초"},      {59.4, "59초"},       {59.6, "1분"},     {61, "1분 1초"},      {125, "2분 5초"},
        {599, "9분 59초"}, {600, "10분"},       {725, "12분"},     {3600, "1시간"},      {3660, "1시간 1분"},
        {3900, "1시간 5분"}, {7200, "2시간"}};
    for (const auto& [s, text] : durations) EXPECT_EQ(PrepareModel::durationText(s), QString::fromUtf8(text)) << s;
    const std::pair<double, const char*> offsets[] = {
        {59.6, "01:00"}, {307, "05:07"}, {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {36000, "10:00:00"}};
    for (const auto& [s, text] : offsets) EXPECT_EQ(PrepareModel::offsetText(s), QString::fromUtf8(text)) << s;
}

TEST_F(PrepareModelTest, UploadDetailLines) {
    auto detail = [&](UploadLayout::Plan plan) {
        plan.totalDuration = 100;
        return make(PrepareModel::Source::upload(plan), {0, 100})->uploadDetail();
    };
    auto file = [](const QString& name, double offset, int track = 0) {
        return UploadLayout::Placement(QUrl::fromLocalFile("/p/" + name), offset, 10, track, 0);
    };
    UploadLayout::Plan five;
    for (int i = 5; i >= 1; --i) five.placements.append(file(QString::number(i) + ".m4a", i * 10));
    EXPECT_EQ(detail(five), QStringLiteral("순서: 1.m4a → 2.m4a → 3.m4a → … (5개)"));
    UploadLayout::Plan overlapping;
    overlapping.placements = {file("a.m4a", 0), file("b.m4a", 5, 1)};
    EXPECT_EQ(detail(overlapping), QStringLiteral("같은 시각의 파일은 겹쳐서 섞습니다.\n순서: a.m4a"));
    UploadLayout::Plan skipped;
    skipped.placements = {file("a.m4a", 0), file("b.m4a", 20)};
    skipped.skipped = 60;
    EXPECT_EQ(detail(skipped), QStringLiteral("순서: a.m4a → b.m4a"));
    skipped.skipped = 61;
    EXPECT_EQ(plain(detail(skipped).value_or(QString())), QStringLiteral("사이의 빈 1분 1초는 건너뜁니다.\n순서: a.m4a → b.m4a"));
}

TEST_F(PrepareModelTest, HeadlineOfARewindWithTwoPieces) {
    const QDateTime at(QDate(2026, 3, 12), QTime(14, 0, 0)); // a Thursday, local time
    const double t = double(at.toSecsSinceEpoch());
    auto m = make(PrepareModel::Source::drag({t, t + 1800}), {t - 1800, t + 1800});
    m->apply({0, 0}, false, {{t, t + 600}, {t + 1200, t + 1800}});
    EXPECT_EQ(m->headline(), QStringLiteral("3/12(목) 14:00:00 – 14:30:00 · 2구간 · 20분"));
}

TEST_F(PrepareModelTest, CalendarAutofillFromTheOwnChipToLeavingTheEvent) {
    // The directory knows the user ("나민수") and C by address only.
    const QList<DirectoryEntry> people{{"나민수", orgMail("me"), "U1"}, {"최지은", orgMail("c"), "U3"}};
    DirectoryCache cache{home->appSupport() + "/directory.json"};
    cache.save(people, QDateTime::currentDateTimeUtc());
    DirectoryService directory(cache, QUrl("http://127.0.0.1:9/none"));

    const MeetingEvent meeting = event("ev1", "주간 회의", T0 - 60, T0 + 300,
                                       {{QString("김거절"), orgMail("a"), true, false},
                                        {QString("박보라"), orgMail("b"), false, false},
                                        {std::nullopt, orgMail("c"), false, false},
                                        {std::nullopt, orgMail("me"), false, true}});
    lookup = MeetingEventLookup::found({meeting});
    holdLevels = true;
    auto m = makeDrag();
    fakeServices(*m).email = []() -> QCoro::Task<std::optional<QString>> { co_return orgMail("ME"); };
    m->attachDirectory(directory);
    ASSERT_TRUE(spinUntil([&] { return m->selfEntry().has_value(); }));
    EXPECT_EQ(m->attendees(), (QStringList{"나민수"})); // the own chip

    m->start();
    ASSERT_TRUE(spinUntil([&] { return !m->events().isEmpty(); }));
    // The own chip alone does not count as the user's choice: the event fills the field.
    EXPECT_EQ(m->attendees(), (QStringList{"박보라", "최지은", "나민수"}));
    EXPECT_EQ(m->keywords(), (QStringList{"주간 회의"}));
    ASSERT_TRUE(m->autofill());
    EXPECT_EQ(m->autofill()->eventID, "ev1");
    EXPECT_EQ(m->autofill()->attendees, (QStringList{"박보라", "최지은", "나민수"}));
    EXPECT_EQ(m->attendeeEmails().value("박보라"), orgMail("b"));
    EXPECT_EQ(m->attendeeEmails().value("나민수"), orgMail("me"));

    // A typed keyword; then the selection leaves the event.
    m->setKeywords({"주간 회의", "로드맵"});
    m->apply({0, 0}, false, {{T0 + 400, T0 + 600}});
    EXPECT_EQ(m->attendees(), (QStringList{"나민수"}));
    EXPECT_EQ(m->keywords(), (QStringList{"주간 회의", "로드맵"}));
    EXPECT_FALSE(m->autofill());
    EXPECT_FALSE(m->autofillEvent());

    // Back on the event: attendees refill, the user's keywords stay.
    m->apply({0, 0}, false, {range});
    EXPECT_EQ(m->attendees(), (QStringList{"박보라", "최지은", "나민수"}));
    EXPECT_EQ(m->keywords(), (QStringList{"주간 회의", "로드맵"}));
    levelGates[0]->open();
    ASSERT_TRUE(spinUntil([&] { return !m->loadingLevels(); }));
    m->begin();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.front().notes.eventTitle, QStringLiteral("주간 회의"));
    EXPECT_EQ(commits.front().notes.emails.size(), 3);
}

// The window may go while its audio is still being saved: the save keeps what it calls
// until it ends, finishes the file, and then lets the services go.
TEST_F(PrepareModelTest, ASaveOutlivesItsWindowAndThenReleasesTheServices) {
    Gate gate;
    gate.held = true;
    bool saving = false;
    std::weak_ptr<int> services; // lives exactly as long as the fake that holds it
    const QString target = home->root() + "/회의.m4a";
    {
        auto m = makeDrag();
        FakePrepareServices& fake = fakeServices(*m);
        auto alive = std::make_shared<int>();
        services = alive;
        fake.reauth = [alive] {};
        fake.save = [&](Pieces, ChannelSelection, QString path, std::shared_ptr<WorkProgress>) -> QCoro::Task<void> {
            saving = true;
            co_await gate.pass();
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write("audio");
        };
        m->saveAudioOnly(target);
        ASSERT_TRUE(saving);
    }
    EXPECT_FALSE(services.expired());
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return services.expired(); }));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "audio");
}

TEST_F(PrepareModelTest, CalendarLookupsSetTheFlags) {
    auto m = makeDrag();
    auto reload = [&](MeetingEventLookup l) {
        lookup = std::move(l);
        return await(m->reloadEvents());
    };
    const auto ev = event("e", "(제목 없음)", T0, T0 + 100, {{QString("가"), orgMail("ga"), false, false}});
    EXPECT_EQ(reload(MeetingEventLookup::found({ev}))->kind, MeetingEventLookup::Kind::events);
    EXPECT_EQ(m->attendees(), (QStringList{"가"}));
    EXPECT_TRUE(m->keywords().isEmpty());
    reload(MeetingEventLookup::of(MeetingEventLookup::Kind::apiDisabled));
    EXPECT_TRUE(m->calendarAPIDisabled());
    reload(MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable));
    EXPECT_TRUE(m->calendarAPIDisabled());
    EXPECT_EQ(m->events().size(), 1);
    reload(MeetingEventLookup::of(MeetingEventLookup::Kind::needsReauth));
    EXPECT_TRUE(m->calendarNeedsReauth());
    EXPECT_FALSE(m->calendarAPIDisabled());
    m->cancel();
    EXPECT_FALSE(reload(MeetingEventLookup::found({})));
    EXPECT_TRUE(m->calendarNeedsReauth());
}

TEST_F(PrepareModelTest, SuggestionsAndPeople) {
    RecentNames recent({{"김철수", orgMail("cs")}, {"김영희", orgMail("yh")}, {"박민", orgMail("pm")}});
    PrepareModel::saveRecentNames(recent);
    auto m = makeDrag();
    DirectoryCache cache{home->appSupport() + "/directory.json"};
    cache.save({{"김철수", orgMail("cs"), "U1"}, {"김민재", orgMail("mj"), "U2"}}, QDateTime::currentDateTimeUtc());
    DirectoryService directory(cache, QUrl("http://127.0.0.1:9/none"));
    fakeServices(*m).email = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    m->attachDirectory(directory);

    m->setAttendeeDraft("김");
    QStringList names;
    for (const auto& e : m->directorySuggestions()) names << e.name;
    EXPECT_EQ(names, (QStringList{"김철수", "김민재"}));
    names.clear();
    for (const auto& e : m->attendeeSuggestions()) names << e.name;
    EXPECT_EQ(names, (QStringList{"김영희"})); // 김철수 is offered once, by the directory

    m->setAttendees({"김철수"});
    m->setAttendeeEmails({{"김철수", "old@elsewhere"}});
    m->pickDirectoryEntry({"김철수", orgMail("cs"), "U1"});
    EXPECT_EQ(m->attendees(), (QStringList{"김철수"}));
    EXPECT_EQ(m->attendeeEmails().value("김철수"), orgMail("cs"));
    EXPECT_TRUE(m->attendeeDraft().isEmpty());
    names.clear();
    for (const auto& e : m->attendeeSuggestions()) names << e.name;
    EXPECT_EQ(names, (QStringList{"김영희", "박민"})); // empty draft: recent people not chosen

    m->setKeywords({"좋은 말", "", "[괄호]"});
    EXPECT_EQ(m->eligibleKeywordCount(), 1);
    const auto people = PrepareModel::linkedPeople({"A", "B", "A"}, {{"A", "a@x"}});
    EXPECT_EQ(people, (QList<RecentNames::Person>{{"A", "a@x"}, {"A", "a@x"}}));
}

#include "PrepareModelTests.moc"
