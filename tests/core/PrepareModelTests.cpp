/*
 * Takes a PrepareModel from creation to commit or close, with a fixture that replaces its services
 * by fakes and collects the outcome in shared records such as commits, closes and levelLoads. A
 * test changes lanes or preferences first, builds the model with make or makeDrag, lets
 * startAndLoad bring in the levels, and then acts on the model and reads its getters.
 * Preferences::shared() is common to the models of a test, so a choice stored by one is read by
 * the next. Work that ends later is awaited with spinUntil, because checking at once would see the
 * state before it.
 */
#include "VellumtapeCore/Prepare/PrepareModel.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "tests/support/KoreanText.h"
#include "tests/support/PrepareModelFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace vt;
using namespace vt::test;

namespace {

// GoogleTest takes the suite name from the fixture class, so an empty subclass is enough to give
// these tests their own suite on the common fixture.
class PrepareModelTest : public PrepareModelFixture {};

} // namespace

TEST_F(PrepareModelTest, RewindOpensOnTheRangeAndCommitsOnce) {
    // The preview switch is on by default. It is turned off before the model exists, which leaves
    // level loading and the commit as the subject here.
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
    // levelBounds holds the range of each level request. One entry equal to bounds means the
    // levels were asked for once, and for the whole strip rather than the selected range.
    EXPECT_EQ(levelBounds, (QList<TimeRange>{bounds}));
    ASSERT_EQ(m->streamSignals().size(), 2);
    EXPECT_TRUE(m->signal("mic")->hasSignal);
    EXPECT_DOUBLE_EQ(m->signal("mic")->ratio, 1.0);
    EXPECT_FALSE(m->blocker());

    m->setAttendees({"A", "B"});
    // The address for C belongs to nobody in the attendee list and must not reach the commit, so
    // only A's survives in notes.emails. B is the reverse case: committed as an attendee, but
    // without an address and absent from the remembered people.
    m->setAttendeeEmails({{"A", orgMail("a")}, {"C", orgMail("c")}});
    m->setKeywords({"분기 계획"});
    // Three calls that could each end the model. The first begin() commits and closes; the second
    // begin() and the cancel() must add nothing, so both counts stay at one.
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
    // A keyword leaves the model twice: in the notes, and in the keyterms among the parameters.
    ASSERT_TRUE(o.parameters.keyterms);
    EXPECT_TRUE(o.parameters.keyterms->contains("분기 계획"));

    const auto recent = PrepareAutofill::loadRecentNames(Preferences::shared()); // the model's preferences
    EXPECT_EQ(recent.people, (QList<RecentNames::Person>{{"A", orgMail("a")}}));
    EXPECT_TRUE(m->recentNames().people.isEmpty()); // the published copy keeps its value
}

TEST_F(PrepareModelTest, PracticeWritesNoPreferencesAndCancelWaitsForSaving) {
    // The silent lane makes loading switch the system channel off. The practice run thus has a
    // real change that a normal run would store, and the empty storedChannels() further down has
    // something to prove.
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
    // While audio is being saved both ways out are shut: cancel() leaves the model unfinished and
    // begin() adds no commit. The count of 1 is the practice run's.
    m->setSavingAudio(true);
    m->cancel();
    EXPECT_FALSE(m->isFinished());
    m->begin();
    EXPECT_EQ(commits.size(), 1u);
    m->setSavingAudio(false);
    m->cancel();
    EXPECT_TRUE(m->isFinished());
    // Both models report to the same counters: one close is from the practice begin(), the other
    // from this cancel().
    EXPECT_EQ(closes, 2);
    m->begin();
    EXPECT_EQ(commits.size(), 1u);
}

TEST_F(PrepareModelTest, TheFirstApplyEndsTheSelectHintForGoodAMeetingBarLeavesIt) {
    auto m = make(PrepareModel::Source::drag({1000, 2000}), {0, 2000});
    ASSERT_TRUE(m->showsSelectHint());
    // A meeting bar replaces the selection without going through apply(), so it does not count as
    // having learned to drag and the hint stays.
    m->selectMeeting({1020, 1100});
    EXPECT_EQ(m->selections(), (Pieces{{1020, 1100}}));
    EXPECT_TRUE(m->showsSelectHint());
    // The third argument is the set of pieces the gesture works on, and it takes the place of the
    // current selection. Cutting 1020–1030 out of 1000–1100 gives back 1000–1020, although the
    // selection just before began at 1020.
    m->apply({1020, 1030}, true, {{1000, 1100}});
    EXPECT_EQ(m->selections(), (Pieces{{1000, 1020}, {1030, 1100}}));
    EXPECT_FALSE(m->showsSelectHint());
    EXPECT_EQ(Preferences::shared().boolValue("hint.prepareSelect.v1"), true);
    // The hint's end is stored in the preferences, so a newly built model starts without it.
    EXPECT_FALSE(makeDrag()->showsSelectHint());
    EXPECT_FALSE(make(PrepareModel::Source::upload({}), {0, 1})->showsSelectHint());
}

TEST_F(PrepareModelTest, ExtendBackLowersTheFloorByADayAtMost) {
    struct Case {
        double earliestBefore; // seconds before the strip's lower bound
        double firstStep;
    };
    // With three days of older audio the first step is one full day; with ten hours it is those
    // ten hours; half a second is too little to move the floor at all.
    const Case cases[] = {{3 * 86400, 86400}, {10 * 3600, 10 * 3600}, {0.5, 0}};
    for (const Case& c : cases) {
        auto m = make(PrepareModel::Source::drag(range), bounds, false, bounds.lower - c.earliestBefore);
        startAndLoad(*m);
        m->extendBack();
        // The floor and the strip's bounds are checked before the wait: they move at once, while
        // the levels for the wider strip are still loading.
        EXPECT_DOUBLE_EQ(m->floor(), bounds.lower - c.firstStep);
        EXPECT_DOUBLE_EQ(m->geometry().bounds.lower, bounds.lower - c.firstStep);
        EXPECT_EQ(m->selections(), (Pieces{range}));
        ASSERT_TRUE(spinUntil([&] { return !m->extendingBack(); }));
        // Only the three-day case has room for a second full step, which ends two days below the
        // original bound. The first extension has to be finished before the next is asked for.
        if (c.earliestBefore == 3 * 86400) {
            m->extendBack();
            EXPECT_DOUBLE_EQ(m->floor(), bounds.lower - 2 * 86400);
            ASSERT_TRUE(spinUntil([&] { return !m->extendingBack(); }));
        }
    }
    // Uploads and rewinds without an archive never extend.
    auto upload = make(PrepareModel::Source::upload({}), {0, 1}, false, -1e6);
    // An earliest time of -1e6 leaves plenty of room, so a floor that stays at 0 is due to the
    // source being an upload.
    upload->extendBack();
    EXPECT_EQ(upload->floor(), 0);
}

TEST_F(PrepareModelTest, FirstLoadOvertakenByExtensionOrCloseAppliesNothing) {
    lanes[1].track = flatTrack(T0 - 1800, 2400, std::nullopt); // would drop "sys"
    const double earlier = bounds.lower - 7200;
    // Each level request now waits at its own gate, numbered in the order of the requests: gate 0
    // is the first load and gate 1 the extension. Opening them in a chosen order decides which
    // answer arrives first.
    holdLevels = true;
    // Shared by the first and last blocks and not reset between them, so the final check for zero
    // covers both.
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
        // The overtaken load still ends the loading state, although its lanes are thrown away. If
        // it did not, the model would stay in loading for as long as the extension takes.
        ASSERT_TRUE(spinUntil([&] { return !m->loadingLevels(); }));
        EXPECT_TRUE(m->lanes().isEmpty());
        EXPECT_EQ(m->channels(), (ChannelSelection{true, true}));
        EXPECT_FALSE(storedChannels());
        EXPECT_EQ(previews, 0);
        levelGates[1]->open();
        ASSERT_TRUE(spinUntil([&] { return !m->extendingBack(); }));
        // The symbol tells which request the lanes came from: "2" marks the second, the extension.
        EXPECT_EQ(m->lanes().first().symbol, "2");
        // The task that applied the first lanes dropped the silent channel.
        EXPECT_EQ(m->channels(), (ChannelSelection{true, false}));
        EXPECT_EQ(storedChannels(), (ChannelSelection{true, false}));
    }
    // The first block stored the system channel as off. Left in place, it would be the starting
    // choice of the next model, and the drop could not be told from a stored value.
    Preferences::shared().remove("capture.channels");
    levelGates.clear();
    // The count restarts so that the extension's lanes carry the symbol "2" again.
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
        // Switching the silent channel back on by hand sets a trap: a stale load that ran the
        // silence check again would turn it off.
        m->setChannels({true, true});
        levelGates[0]->open();
        // Nothing observable happens when the stale answer is dropped, so there is no condition to
        // wait for. The event loop is run twice to give the answer its chance to do harm.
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
        // Closing during the first load must also void its answer: no lanes, no dropped channel,
        // nothing stored and no preview, even though the system lane is silent.
        m->cancel();
        levelGates[0]->open();
        ASSERT_TRUE(spinUntil([&] { return !m->loadingLevels(); }));
        EXPECT_TRUE(m->lanes().isEmpty());
        EXPECT_EQ(m->channels(), (ChannelSelection{true, true}));
        EXPECT_FALSE(storedChannels());
        EXPECT_EQ(previews, 0);
    }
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
    // A second toggle stops and also clears the playhead, rather than pausing at the place
    // reached.
    m->togglePlayback();
    EXPECT_FALSE(clock->isPlaying());
    EXPECT_FALSE(clock->playhead());

    // The composition fails after playback was asked for, so the clock has to stop by itself;
    // otherwise it would run on with nothing to hear.
    composeFails = true;
    m->playFrom(T0 + 10, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !clock->isPlaying(); }));
    EXPECT_FALSE(clock->playhead());

    // With no channel on there is nothing to play. The check follows without a wait because
    // playback must not start even briefly.
    m->setChannels({false, false});
    m->playFrom(T0 + 10, std::nullopt);
    EXPECT_FALSE(clock->isPlaying());
}

// A plain TEST needs a suite name of its own, since GoogleTest does not let TEST and TEST_F share
// one. Durations are rounded before they are split, so 59.6 becomes one minute and not 60 seconds.
// From ten minutes on the seconds are left out: 725 is 12 minutes 5 seconds and reads "12분".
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
    // The files are added last first, with offsets from 50 down to 10, so the expected order can
    // only come from sorting by offset. Beyond three names the rest shrinks to an ellipsis and the
    // total count.
    for (int i = 5; i >= 1; --i) five.placements.append(file(QString::number(i) + ".m4a", i * 10));
    EXPECT_EQ(detail(five), QStringLiteral("순서: 1.m4a → 2.m4a → 3.m4a → … (5개)"));
    UploadLayout::Plan overlapping;
    // The first file covers 0–10 and the second 5–15, so they overlap. The second sits on track 1
    // and is left out of the order line.
    overlapping.placements = {file("a.m4a", 0), file("b.m4a", 5, 1)};
    EXPECT_EQ(detail(overlapping), QStringLiteral("같은 시각의 파일은 겹쳐서 섞습니다.\n순서: a.m4a"));
    UploadLayout::Plan skipped;
    skipped.placements = {file("a.m4a", 0), file("b.m4a", 20)};
    // An empty stretch of 60 seconds goes unmentioned; the sentence appears from 61, as the next
    // case shows.
    skipped.skipped = 60;
    EXPECT_EQ(detail(skipped), QStringLiteral("순서: a.m4a → b.m4a"));
    skipped.skipped = 61;
    EXPECT_EQ(plain(detail(skipped).value_or(QString())), QStringLiteral("사이의 빈 1분 1초는 건너뜁니다.\n순서: a.m4a → b.m4a"));
}

TEST_F(PrepareModelTest, HeadlineOfARewindWithTwoPieces) {
    const QDateTime at(QDate(2026, 3, 12), QTime(14, 0, 0)); // a Thursday, local time
    const double t = double(at.toSecsSinceEpoch());
    auto m = make(PrepareModel::Source::drag({t, t + 1800}), {t - 1800, t + 1800});
    // An empty range with removing off adds nothing, so the pieces are taken as given. The
    // headline spans the first start to the last end, 30 minutes, but the duration adds up the
    // pieces: 10 + 10 = 20 minutes.
    m->apply({0, 0}, false, {{t, t + 600}, {t + 1200, t + 1800}});
    EXPECT_EQ(m->headline(), QStringLiteral("3/12(목) 14:00:00 – 14:30:00 · 2구간 · 20분"));
}
