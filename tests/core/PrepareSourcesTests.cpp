/*
 * Covers the lanes, the signals derived from them and the stored channel choice. Levels may arrive
 * with chunks still pending; these are filled in afterwards, and the signals, which can block a
 * start, are worked out from the lanes and the current selection. Some tests use PrepareSources
 * directly, others go through the model to see the effect on blocker() and begin(). The channel
 * choice passes through Preferences::shared(), so a later model reads what an earlier one stored.
 */
#include "VellumtapeCore/Prepare/PrepareSources.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "tests/support/PrepareModelFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

class PrepareSourcesTest : public PrepareModelFixture {};

} // namespace

TEST_F(PrepareSourcesTest, SilentSystemLaneIsDroppedOnceAndStored) {
    lanes[1].track = flatTrack(T0 - 1800, 2400, std::nullopt);
    auto m = makeDrag();
    startAndLoad(*m);
    EXPECT_EQ(m->channels(), (ChannelSelection{true, false}));
    // Unlike in a practice run, the automatic drop is stored like a choice made by hand.
    EXPECT_EQ(storedChannels(), (ChannelSelection{true, false}));
    EXPECT_FALSE(m->signal("sys")->hasSignal);

    // Sound on the system stream later does not bring it back.
    lanes[1].track = flatTrack(T0 - 1800, 2400, 0.2f);
    m->setChannels({true, true});
    EXPECT_EQ(storedChannels(), (ChannelSelection{true, true}));
    // The new model has not loaded any levels yet, so its channels can only come from the stored
    // choice.
    auto again = makeDrag();
    EXPECT_EQ(again->channels(), (ChannelSelection{true, true}));

    // Both off blocks the start, with its sentence.
    m->setChannels({false, false});
    ASSERT_TRUE(m->blocker());
    EXPECT_EQ(m->blocker()->kind(), StartBlocker::Kind::noChannelSelected);
    // begin() has to respect the blocker itself: nothing may be committed while both channels are
    // off.
    m->begin();
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(PrepareSources::loadChannels(Preferences::shared()), (ChannelSelection{true, true})); // stored both-off reads as both on
}

TEST_F(PrepareSourcesTest, StoredChannelChoiceIsRepaired) {
    struct Case {
        std::optional<QByteArray> stored;
        ChannelSelection read;
    };
    // Both off, a missing key and unreadable text all read as both on, so a damaged entry cannot
    // leave a new window without a channel. A choice of exactly one channel is kept.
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

TEST_F(PrepareSourcesTest, PendingChunksFillNearestToTheSelectionFirst) {
    const auto far = chunk("far.m4a", T0 - 300);
    const auto micNear = chunk("mic-near.m4a", T0 - 10);
    const auto sysNear = chunk("sys-near.m4a", T0 - 10);
    lanes[0].track = LevelTrack(T0 - 1800, QList<std::optional<float>>(2400), {far, micNear});
    lanes[1].track = LevelTrack(T0 - 1800, QList<std::optional<float>>(2400), {sysNear});
    // Only the two near chunks have levels to deliver; far.m4a is asked for as well but gets none.
    chunkLevels = {{"mic-near.m4a", QList<float>(60, 0.5f)}, {"sys-near.m4a", QList<float>(60, 0.5f)}};
    PrepareSelection selection(range, bounds, range.upper);
    PrepareSources sources(selection, makeServices(), Preferences::shared(), /*isUpload*/ false, /*isSample*/ false);
    sources.setLanes(lanes);
    await(sources.fillPendingChunks(CancelToken{}));
    // The chunks at T0 - 10 come before the one at T0 - 300. Between the two at equal distance,
    // the first lane's goes first.
    EXPECT_EQ(filled, (QList<ChunkFile>{micNear, sysNear, far}));
    EXPECT_TRUE(sources.lanes()[1].track.pending.isEmpty());
    EXPECT_EQ(sources.lanes()[0].track.pending, (QList<ChunkFile>{far})); // no levels: stays pending
    // Index 1790 is T0 - 10, the first second of the near chunk, so the filled levels landed at
    // the right place in the lane.
    EXPECT_EQ(sources.lanes()[0].track.levels[1790], 0.5f);
}

TEST_F(PrepareSourcesTest, SignalsAreDebouncedAndBeginFlushesThem) {
    // Sound only in the first ten minutes before the range.
    lanes[0].track = flatTrack(T0 - 1800, 1200, 0.5f);
    // 1200 levels of one second each end at T0 - 600, so the initial selection contains no sound
    // and the start is blocked.
    lanes[1].track = flatTrack(T0 - 1800, 1200, 0.5f);
    auto m = makeDrag();
    startAndLoad(*m);
    ASSERT_TRUE(m->blocker());
    EXPECT_EQ(m->blocker()->kind(), StartBlocker::Kind::selectedChannelsSilent);

    // Pieces of 10 s and 30 s weigh their ratios by length.
    const TimeRange p1{T0 - 1000, T0 - 990}, p2{T0 - 615, T0 - 585};
    m->apply({0, 0}, false, {p1, p2});
    flushSignals(*m);
    // The second piece runs across the end of the sound at T0 - 600, so its ratio lies between 0
    // and 1. It is read from the track and not assumed. If it were 0.5, the weighted result would
    // be (10 + 15) / 40 = 0.625, whereas a plain mean would give 0.75.
    const double r1 = m->lanes()[0].track.scan(p1).audibleRatio, r2 = m->lanes()[0].track.scan(p2).audibleRatio;
    EXPECT_EQ(r1, 1.0);
    EXPECT_GT(r2, 0.0);
    EXPECT_LT(r2, 1.0);
    EXPECT_NEAR(m->signal("mic")->ratio, (10 * r1 + 30 * r2) / 40, 1e-9);

    // begin() right after a change uses the new selection, not the stale signals.
    m->apply({0, 0}, false, {range});
    flushSignals(*m);
    // The signals now say silent for the full range. The next change is not flushed, so begin()
    // would refuse to start if it trusted them.
    ASSERT_TRUE(m->blocker());
    m->apply({0, 0}, false, {{T0 - 1000, T0 - 900}});
    m->begin();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits.front().selections, (Pieces{{T0 - 1000, T0 - 900}}));
}

// A picked file's levels are computed after the window opens: until they are, its signal
// reads "재는 중…", not "소리 없음", and nothing blocks the start for silence.
TEST_F(PrepareSourcesTest, UploadSignalReadsMeasuringUntilItsLevelsArrive) {
    withEvents = false;
    const ChunkFile file(QUrl::fromLocalFile("/picked/long.m4a"), 0, 120);
    // The levels have no values, just as for a silent file; the pending entry is what marks them
    // as not measured yet.
    lanes = {{"file", "파일", "doc", LevelTrack(0, QList<std::optional<float>>(120, std::nullopt), {file})}};
    chunkLevels = {{"long.m4a", QList<float>(120, 0.5f)}};
    UploadLayout::Plan plan;
    plan.placements = {{file.url, 0, 120, 0, 0}};
    plan.totalDuration = 120;
    fillGate.held = true;
    auto m = make(PrepareModel::Source::upload(plan), {0, 120});
    startAndLoad(*m);
    // The fill has been requested and is waiting at the gate, so the checks that follow see the
    // state in between.
    ASSERT_TRUE(spinUntil([&] { return filled.size() == 1; }));
    ASSERT_TRUE(m->signal("file"));
    EXPECT_EQ(m->signal("file")->summary(), QStringLiteral("재는 중…"));
    EXPECT_FALSE(m->blocker());

    fillGate.open();
    // Once the levels are in, the file leaves the pending list and the signal changes without any
    // further call on the model.
    ASSERT_TRUE(spinUntil([&] { return m->lanes()[0].track.pending.isEmpty(); }));
    EXPECT_EQ(m->signal("file")->summary(), QStringLiteral("구간의 100%에서 소리"));
}
