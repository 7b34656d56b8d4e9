#include "tests/core/CaptureRoadTest.h"
#include "tests/support/FfmpegTestAudio.h"

#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/ChunkRouter.h"

#include <atomic>

using namespace vt;
using namespace vt::test;

namespace {

// The range window's presenter: the rewind's and picked files' window and what it commits.
class PrepareWindowPresenterTest : public CaptureRoadTest {};

// A chunk file whose writes wait while the test holds its disk.
class HeldSink : public AudioFileSink {
public:
    HeldSink(std::unique_ptr<AudioFileSink> file, std::mutex& disk) : file_(std::move(file)), disk_(disk) {}
    void write(const float* samples, qint64 frames) override {
        std::lock_guard held(disk_);
        file_->write(samples, frames);
    }
    void finish() override { file_->finish(); }
    qint64 durableFrames() const override { return file_->durableFrames(); }

private:
    std::unique_ptr<AudioFileSink> file_;
    std::mutex& disk_;
};

// The rewind does not wait for the disk: the microphone's open chunk is closed on its
// writer's queue while the main thread goes on, and the window opens once it is closed,
// with that chunk in its stretch.
TEST_F(PrepareWindowPresenterTest, TheRewindOpensItsWindowOnceTheOpenChunkIsClosed) {
    std::mutex disk;
    auto writer = std::make_shared<AudioChunkWriter>(
        store().streamDirectory("mic"), 60, [&disk, real = AacFileWriter::opener()](const QString& path) {
            return std::make_unique<HeldSink>(real(path), disk);
        });
    std::atomic<bool> closed = false;
    writer->onChunkClosed = [&closed](const QUrl&) { closed = true; };
    writer->setClock([this] { return now - 5; });
    coordinator->micRouter().swapRing(writer);
    bool closedAtOpening = false;
    QObject::connect(&controller->rangeWindow(), &PrepareWindowPresenter::windowChanged,
                     [&] { closedAtOpening = controller->prepare() && closed; });

    std::unique_lock held(disk);
    coordinator->micRouter().write(AudioBuffer(std::vector<float>(48000 * 2, 0.1f)));
    controller->rangeWindow().beginCapture(120);
    EXPECT_EQ(controller->prepare(), nullptr);
    EXPECT_FALSE(closed);
    held.unlock();

    ASSERT_TRUE(spinUntil([&] { return controller->prepare() != nullptr; }));
    EXPECT_TRUE(closedAtOpening);
    auto* prepare = dynamic_cast<HeadlessPrepareWindow*>(controller->prepare());
    ASSERT_TRUE(prepare);
    EXPECT_EQ(prepare->request().source.range, (TimeRange{now - 120, now}));
    const QList<ChunkFile> chunks = store().chunks("mic");
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_NEAR(chunks[0].start, now - 5, 0.001);
    EXPECT_NEAR(chunks[0].length, 2, 0.03);
    prepare->cancel();
    coordinator->micRouter().swapRing(nullptr);
}

// A picked ".m4a" of random bytes is named in an alert as a file that cannot be read as
// audio and gets no range window; picked beside a real file, the real one opens alone.
TEST_F(PrepareWindowPresenterTest, APickedFileThatIsNoAudioIsSaidSoAndLeftOut) {
    const QString noise = home->root() + "/picked/소음.m4a";
    QDir().mkpath(home->root() + "/picked");
    {
        QFile f(noise);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        for (char& b : bytes) b = char(QRandomGenerator::global()->generate());
        f.write(bytes);
    }
    const QString talk = home->root() + "/picked/talk.m4a";
    writeAac(talk, 8, 0.3);

    alerts.clear();
    controller->rangeWindow().openExistingFiles({QUrl::fromLocalFile(noise)});
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(vt::test::plain(alerts[0]),
              QStringLiteral("\"소음.m4a\"를 음성으로 읽을 수 없습니다. 파일이 손상되었거나 음성·동영상 파일이 아닙니다."));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->prepare(), nullptr);

    alerts.clear();
    controller->rangeWindow().openExistingFiles({QUrl::fromLocalFile(noise), QUrl::fromLocalFile(talk)});
    ASSERT_TRUE(spinUntil([&] { return controller->prepare() != nullptr; }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].endsWith(QStringLiteral("나머지 파일만 올립니다."))) << alerts[0].toStdString();
    auto* prepare = dynamic_cast<HeadlessPrepareWindow*>(controller->prepare());
    ASSERT_TRUE(prepare);
    EXPECT_NEAR(prepare->request().source.plan.totalDuration, 8, 0.1);
    prepare->cancel();
    ASSERT_TRUE(spinUntil([&] { return controller->prepare() == nullptr; }));

    EXPECT_EQ(PrepareWindowPresenter::unreadableText({"a.m4a", "b.wav"}, false),
              QStringLiteral("아래 파일 2개를 음성으로 읽을 수 없습니다. 파일이 손상되었거나 음성·동영상 파일이 아닙니다.\n\n• a.m4a\n• b.wav"));
}

// The range window's audio-only save tells how far its file has come, for a rewind of
// the buffer and for a picked file alike: all of it once the file is written.
TEST_F(PrepareWindowPresenterTest, TheRangeWindowsSaveReportsItsProgress) {
    fillBuffer(true);
    const QString picked = home->root() + "/picked/talk.m4a";
    writeAac(picked, 8, 0.3);
    for (const bool rewind : {true, false}) {
        SCOPED_TRACE(rewind ? "rewind" : "picked file");
        if (rewind) controller->rangeWindow().beginCapture(120);
        else controller->rangeWindow().openExistingFiles({QUrl::fromLocalFile(picked)});
        ASSERT_TRUE(spinUntil([&] { return controller->prepare() != nullptr; }));
        auto* prepare = dynamic_cast<HeadlessPrepareWindow*>(controller->prepare());
        ASSERT_TRUE(prepare && prepare->request().services->canSaveAudio());
        const PrepareModel::Source& source = prepare->request().source;
        const TimeRange span = rewind ? source.range : TimeRange{0, source.plan.totalDuration};
        const auto progress = std::make_shared<WorkProgress>();
        await(prepare->request().services->saveAudio({{span.lower + 1, span.upper - 1}}, ChannelSelection{true, false},
                                                     home->root() + QStringLiteral("/saved-%1.m4a").arg(rewind), progress));
        EXPECT_EQ(progress->fraction(), 1.0);
        prepare->cancel();
        ASSERT_TRUE(spinUntil([&] { return controller->prepare() == nullptr; }));
    }
}

// The wall clock steps while the range window is open (set by hand, corrected by the
// network). Nothing the window chose moves: its "음성만 저장…" and the capture it commits
// hold every second of the stretch it opened on, and the capture goes under the times
// the clock tells at the commit.
class ClockStepCaptureTest : public CaptureRoadTest {
protected:
    static constexpr double bootAtFirstChunk = 5000;
    double real = 0;    // seconds that really passed since the window opened
    double stepped = 0; // how far the wall clock was set meanwhile

    void commitAcrossAStep(double step) {
        fillBuffer(true);
        // The chunks carry the boot clock of their opening, as the writer leaves them.
        for (const QString stream : {"mic", "sys"})
            for (const ChunkFile& chunk : store().chunks(stream))
                BootTime{"boot-t", bootAtFirstChunk + chunk.start - (now - 120)}.stamp(chunk.path());
        store().setClock([this] {
            return ChunkTimeline::Reading{now + real + stepped, BootTime{"boot-t", bootAtFirstChunk + 120 + real}};
        });
        workflow.setNextLife({Reply::running(), Reply::done(twoSpeakers())});

        controller->rangeWindow().beginCapture(120);
        auto* prepare = dynamic_cast<HeadlessPrepareWindow*>(controller->prepare());
        ASSERT_TRUE(prepare);
        ASSERT_EQ(prepare->request().source.range, (TimeRange{now - 120, now}));
        real = 5;
        stepped = step;

        const QString saved = home->root() + "/saved.m4a";
        await(prepare->request().services->saveAudio({{now - 120, now}}, ChannelSelection{true, false}, saved,
                                                     std::make_shared<WorkProgress>()));
        EXPECT_NEAR(await(AudioDuration::of(test::ffmpegMedia(), saved)), 120, 0.05);

        prepare->begin();
        const QString id = "tmp-" + QString::number(qint64((now + step) * 1000));
        ASSERT_EQ(controller->sessions().size(), 1);
        ASSERT_TRUE(waitJob(id)) << alerts.join(" / ").toStdString();
        const QString capture = store().sessionsDirectory() + "/" + id + "/capture.m4a";
        EXPECT_NEAR(await(AudioDuration::of(test::ffmpegMedia(), capture)), 120, 0.05);
        EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
        const auto kept = fileNamed(DriveSweep::keptName(QDateTime::fromMSecsSinceEpoch(qRound64((now - 120 + step) * 1000))));
        EXPECT_TRUE(kept);
    }
};

TEST_F(ClockStepCaptureTest, AStepForwardWhileTheRangeWindowIsOpen) { commitAcrossAStep(4 * 3600); }

TEST_F(ClockStepCaptureTest, AStepBackWhileTheRangeWindowIsOpen) { commitAcrossAStep(-45); }

} // namespace
