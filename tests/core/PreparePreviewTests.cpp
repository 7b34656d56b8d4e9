/*
 * Follows the preview text from its loading to the lists shown for segments and for the selection.
 * Rewinds read a stored transcript, reloaded when a chunk notification arrives; uploads run the
 * preview service, where a newer run replaces an older one. The tests hold these asynchronous
 * steps back with gates or measure them with timers, since what matters is which result is
 * published, when, and what happens after cancel(). The preference switch has to be set before the
 * model loads.
 */
#include "VellumtapeCore/Prepare/PreparePreview.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/AppNotifications.h"
#include "tests/support/PrepareModelFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

using namespace vt;
using namespace vt::test;

namespace {

class PreparePreviewTest : public PrepareModelFixture {};

} // namespace

TEST_F(PreparePreviewTest, ChunkNotificationsReloadTheTranscriptOnceAfterTheLast) {
    withTranscript = true;
    Preferences::shared().set(QStringLiteral("experiment.previewTranscript"), true);
    transcript.lines = {{"mic-1", T0 + 5, T0 + 8, "안녕하세요", "mic", PreviewLine::Kind::speech}};
    transcript.pending = {chunk("p.m4a", T0 + 60)};
    auto m = makeDrag();
    startAndLoad(*m);
    ASSERT_TRUE(spinUntil([&] { return transcriptLoads.size() == 1 && m->previewWindow(); }));
    EXPECT_EQ(m->previewWindow(), bounds);
    EXPECT_EQ(m->previewLines().size(), 1);
    // The pending chunk at T0 + 60 lies inside the selection, so it counts as text still to come.
    EXPECT_EQ(m->selectedPendingCount(), 1);
    EXPECT_FALSE(m->previewIsStale());

    int sent = 0;
    QElapsedTimer lastSent;
    QTimer burst;
    // A coarse timer may drift by some percent; the precise type keeps the three notifications
    // close to 100 ms apart.
    burst.setTimerType(Qt::PreciseTimer);
    QObject::connect(&burst, &QTimer::timeout, &burst, [&] {
        emit AppNotifications::shared().chunkTranscribed(QUrl::fromLocalFile("/buffer/x.m4a"));
        lastSent.start();
        if (++sent == 3) burst.stop();
    });
    burst.start(100);
    ASSERT_TRUE(spinUntil([&] { return transcriptLoads.size() == 2; }));
    // The reload waits for quiet: had the first or second notification set it off, fewer than
    // three would have been sent by now.
    EXPECT_EQ(sent, 3);
    // Both values are ages, so their difference is the time from the last notification to the
    // reload. With ages of 520 and 20 ms the reload came 500 ms after it.
    EXPECT_GE(lastSent.elapsed() - transcriptLoads.last().elapsed(), 400);
    // Nothing else follows.
    QElapsedTimer settle;
    settle.start();
    // The condition only lets 600 ms pass with the event loop running, so a surplus reload would
    // have time to show up.
    spinUntil([&] { return settle.elapsed() > 600; }, 1000);
    EXPECT_EQ(transcriptLoads.size(), 2);

    m->cancel();
    // After cancel() the notification must go unheard, even though the model object still exists.
    emit AppNotifications::shared().chunkTranscribed(QUrl());
    settle.restart();
    spinUntil([&] { return settle.elapsed() > 600; }, 1000);
    EXPECT_EQ(transcriptLoads.size(), 2);
}

TEST_F(PreparePreviewTest, PreviewLinesFollowChannelsSegmentsAndSelection) {
    withTranscript = true;
    Preferences::shared().set(QStringLiteral("experiment.previewTranscript"), true);
    // Speech from T0 + 100 to T0 + 200 on both streams.
    QList<std::optional<float>> levels(2400, 0.0f);
    // There is one level per second from T0 - 1800, so index 1900 is T0 + 100 and the sound ends
    // at T0 + 200.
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
    // Within a segment the lines are sorted by start: 110, 120, 180. The line at T0 + 10 lies
    // outside the speech, and the one with empty text is left out.
    EXPECT_EQ(texts(m->previewLinesBySegment().value(id)), (QStringList{"둘째", "첫째", "셋째"}));
    // The selection's list keeps the transcript's own order instead, so the line starting at 120
    // comes before the one at 110.
    EXPECT_EQ(texts(m->selectionPreviewLines()), (QStringList{"첫째", "둘째", "밖", "셋째"}));

    m->setChannels({true, false});
    EXPECT_EQ(texts(m->previewLinesBySegment().value(id)), (QStringList{"첫째", "셋째"}));
    EXPECT_EQ(texts(m->selectionPreviewLines()), (QStringList{"첫째", "밖", "셋째"}));

    m->apply({0, 0}, false, {{T0 + 100, T0 + 120}});
    // With the system stream off, the line at T0 + 110 is out as well, which leaves the one
    // starting exactly at T0 + 120, where the piece ends.
    EXPECT_EQ(texts(m->selectionPreviewLines()), QStringList{}); // a start at the upper end is outside
}

TEST_F(PreparePreviewTest, UploadPreviewRunsOwnTheBusyFlagByGeneration) {
    withEvents = false;
    lanes = {{"file", "파일", "doc", LevelTrack(0, QList<std::optional<float>>(2500, 0.3f))}};
    // Declared before the model so that it is destroyed after it: the model's preview service
    // works on this object.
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
    // The flag is up before the service has been entered; the next line waits for that.
    ASSERT_TRUE(m->previewBusy());
    ASSERT_TRUE(spinUntil([&] { return runs.started == 1; }));

    // A newer run overtakes the first: the first ends without touching the flag.
    m->runPreview();
    ASSERT_TRUE(spinUntil([&] { return runs.started == 2; }));
    runs.gate.open(); // releases both
    // Both runs return, but only the newer one may lower the flag and publish, hence a single line
    // of text rather than two.
    ASSERT_TRUE(spinUntil([&] { return !m->previewBusy(); }));
    ASSERT_EQ(m->previewLines().size(), 1);
    const TimeRange window = m->previewTargetWindow();
    // The preview covers 900 seconds of the 2500, not the whole upload.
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
    // With no newer run to take over, the cancelled run has to lower the flag itself, or the model
    // would look busy for good.
    ASSERT_TRUE(spinUntil([&] { return !m->previewBusy(); }));
    EXPECT_EQ(m->previewWindow(), window); // the cancelled run published nothing

    // The upload texts.
    EXPECT_EQ(m->uploadDetail(), QStringLiteral("순서: a.m4a → b.m4a"));
    // The end time shows all of the 2500 seconds as 41:40, while the duration drops its seconds
    // because it is over ten minutes.
    EXPECT_EQ(m->headline(), QStringLiteral("📄 2개 파일 · 00:00 – 41:40 · 41분"));
}
