/*
 * Checks what may block a start and how a save ends. The first test wires PrepareSelection,
 * PrepareSources and PrepareOutcome together by hand, so that the length limit can be tried
 * without a model; the others go through PrepareModel. The blocker is worked out from the current
 * selection and signals each time it is asked for, so a test changes the selection and simply asks
 * again.
 */
#include "VellumtapeCore/Prepare/PrepareOutcome.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "VellumtapeCore/Prepare/PrepareSources.h"
#include "tests/support/PrepareModelFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace vt;
using namespace vt::test;

namespace {

class PrepareOutcomeTest : public PrepareModelFixture {};

} // namespace

TEST_F(PrepareOutcomeTest, ASelectionOfMoreThanThreeHoursCannotStart) {
    const auto source = PrepareModel::Source::drag({20000, 31000});
    const auto services = makeServices();
    PrepareSelection selection(source.wholePiece(), {0, 32768}, source.cap());
    PrepareSources sources(selection, services, Preferences::shared(), /*isUpload*/ false, /*isSample*/ false);
    PrepareOutcome outcome(source, selection, sources, services);
    // A selection totalling more than 3 hours is blocked, exactly 3 hours is not.
    selection.apply({0, 0}, false, {{0, 5400}, {10000, 15400}});
    // Lanes were not loaded here, so another kind of blocker may be present. Only tooLong is ruled
    // out for 5400 + 5400 = 10800 seconds.
    EXPECT_TRUE(outcome.blocker() == std::nullopt || outcome.blocker()->kind() != StartBlocker::Kind::tooLong);
    selection.apply({0, 0}, false, {{0, 5400}, {10000, 15400.5}});
    ASSERT_TRUE(outcome.blocker());
    EXPECT_EQ(outcome.blocker()->kind(), StartBlocker::Kind::tooLong);
    // The blocker carries the sum of the pieces, 5400 + 5400.5, and not the span from 0 to
    // 15400.5.
    EXPECT_DOUBLE_EQ(outcome.blocker()->seconds(), 10800.5);
}

TEST_F(PrepareOutcomeTest, UploadWithSilentFileCannotStart) {
    withEvents = false;
    // One level without a value and no pending file: the measuring is over and nothing was heard.
    lanes = {{"file", "파일", "doc", LevelTrack(0, QList<std::optional<float>>(1, std::nullopt))}};
    UploadLayout::Plan plan;
    plan.placements = {{QUrl::fromLocalFile("/picked/short.m4a"), 0, 0.4, 0, 0}};
    plan.totalDuration = 0.4;
    auto m = make(PrepareModel::Source::upload(plan), {0, 1});
    // The strip is a whole second wide, but the cap comes from the plan's 0.4 seconds. The
    // selection may therefore be shorter than the limits a drag has to keep.
    EXPECT_EQ(m->cap(), 0.4);
    EXPECT_EQ(m->selections(), (Pieces{{0, 0.4}}));
    startAndLoad(*m);
    ASSERT_TRUE(m->blocker());
    EXPECT_EQ(m->blocker()->kind(), StartBlocker::Kind::selectedChannelsSilent);
    EXPECT_TRUE(m->blocker()->names().isEmpty());
    EXPECT_EQ(m->channels(), (ChannelSelection{true, true})); // never switched for an upload
    EXPECT_FALSE(m->uploadDetail());
}

// The window may go while its audio is still being saved: the save keeps what it calls
// until it ends, finishes the file, and then lets the services go.
TEST_F(PrepareOutcomeTest, ASaveOutlivesItsWindowAndThenReleasesTheServices) {
    // The gate, the flag and the path are declared outside the inner block because the save still
    // uses them, or may, after the model is gone.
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
        // The copy captured here is the one that stays once the local pointer leaves the block,
        // which ties the weak pointer to the fake's lifetime.
        fake.reauth = [alive] {};
        // The path is taken by value and so lives in the coroutine's own frame, still valid when
        // the save resumes after the window has gone.
        fake.save = [&](Pieces, ChannelSelection, QString path, std::shared_ptr<WorkProgress>) -> QCoro::Task<void> {
            saving = true;
            co_await gate.pass();
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write("audio");
        };
        m->saveAudioOnly(target);
        ASSERT_TRUE(saving);
    }
    // The model is destroyed and the save is waiting at the gate, so only the running save can be
    // keeping the services alive.
    EXPECT_FALSE(services.expired());
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return services.expired(); }));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "audio");
}
