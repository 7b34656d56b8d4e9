#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

using namespace vt;

namespace {

// Stands in for the AAC file: remembers what each file received and can be told to fail.
struct FakeDisk {
    struct File {
        QString path;
        qint64 frames = 0;
        bool finished = false;
        bool destroyed = false;
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<File>> files;
    std::deque<bool> opens;  // next outcomes of opening (false = fails); empty = succeeds
    std::deque<bool> writes; // next outcomes of writing
    bool finishFails = false; // finishing throws, as on a full disk
    // A file that tells what reached the disk, like the AAC chunk file: it keeps what it
    // was given in memory while the disk is `full`, and opening fails then.
    bool tellsDurable = false;
    bool full = false;

    class Sink : public AudioFileSink {
    public:
        Sink(FakeDisk& disk, std::shared_ptr<File> file) : disk_(disk), file_(std::move(file)) {}
        ~Sink() override {
            std::lock_guard lock(disk_.mutex);
            file_->destroyed = true;
        }
        void write(const float*, qint64 frames) override {
            std::lock_guard lock(disk_.mutex);
            if (disk_.tellsDurable) {
                file_->frames += frames;
                buffered_ += frames;
                if (disk_.full) throw AudioFileError(AudioFileError::writing, QStringLiteral("No space left on device"));
                durable_ += buffered_;
                buffered_ = 0;
                return;
            }
            if (!disk_.writes.empty()) {
                const bool ok = disk_.writes.front();
                disk_.writes.pop_front();
                if (!ok) throw AudioFileError(AudioFileError::writing, QStringLiteral("디스크 가득 참"));
            }
            file_->frames += frames;
        }
        void finish() override {
            std::lock_guard lock(disk_.mutex);
            if (disk_.finishFails || (disk_.tellsDurable && disk_.full))
                throw AudioFileError(AudioFileError::finishing, QStringLiteral("디스크 가득 참"));
            durable_ += buffered_;
            buffered_ = 0;
            file_->finished = true;
        }
        qint64 durableFrames() const override {
            std::lock_guard lock(disk_.mutex);
            return disk_.tellsDurable ? durable_ : -1;
        }

    private:
        FakeDisk& disk_;
        std::shared_ptr<File> file_;
        qint64 durable_ = 0;
        qint64 buffered_ = 0;
    };

    AudioFileOpener opener() {
        return [this](const QString& path) -> std::unique_ptr<AudioFileSink> {
            std::lock_guard lock(mutex);
            if (tellsDurable && full) throw AudioFileError(AudioFileError::fileCreation, QStringLiteral("No space left on device"));
            if (!opens.empty()) {
                const bool ok = opens.front();
                opens.pop_front();
                if (!ok) throw AudioFileError(AudioFileError::fileCreation, QStringLiteral("만들 수 없음"));
            }
            auto file = std::make_shared<File>();
            file->path = path;
            QFile touched(path);
            touched.open(QIODevice::WriteOnly); // the real writer creates its file at once
            files.push_back(file);
            return std::make_unique<Sink>(*this, file);
        };
    }
};

// The writer with its callbacks recorded.
struct Harness {
    QTemporaryDir dir;
    FakeDisk disk;
    std::mutex mutex;
    QList<QUrl> closed;
    QStringList failures;
    int recoveries = 0;
    std::unique_ptr<AudioChunkWriter> writer;

    explicit Harness(double duration = 60) {
        writer = std::make_unique<AudioChunkWriter>(dir.filePath("mic"), duration, disk.opener());
        // Clocks that stand still: names and stamps never depend on how fast the machine is.
        writer->setClock([] { return 1717171717.0; }, [] { return std::optional<BootTime>(BootTime{"boot-a", 500.0}); });
        writer->onChunkClosed = [this](const QUrl& url) {
            std::lock_guard lock(mutex);
            closed << url;
        };
        writer->onPersistentFailure = [this](const QString& m) {
            std::lock_guard lock(mutex);
            failures << m;
        };
        writer->onRecovered = [this] {
            std::lock_guard lock(mutex);
            ++recoveries;
        };
    }
};

QStringList chunkLogLines(qsizetype from) {
    QStringList out;
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = from; i < entries.size(); ++i)
        if (entries[i].message.startsWith(QStringLiteral("청크 기록"))) out << entries[i].message;
    return out;
}

} // namespace

TEST(AudioChunkWriter, TargetFormat) {
    EXPECT_EQ(AudioChunkWriter::targetFormat(), (AudioFormat{48000.0, 1}));
    Harness h;
    EXPECT_EQ(h.writer->framesPerChunk(), 2'880'512); // 60 s rounded up to whole AAC frames
    EXPECT_TRUE(QFileInfo(h.dir.filePath("mic")).isDir()); // made at construction
}

struct RotationCase {
    qint64 bufferFrames;
    int buffers;
    std::vector<qint64> chunkFrames; // frames of every closed chunk, in order
};

TEST(AudioChunkWriter, RotatesOnAWholeFrameAfterTheLimit) {
    const std::vector<RotationCase> cases = {
        // The buffer that crosses 2,880,512 frames is split: the rest opens the next chunk.
        {4800, 1200, {2'880'512, 2'879'488}},
        {4801, 599, {2'876'416}},       // closed only by closeChunk: 2,875,799 filled up to a whole frame
        {4801, 601, {2'880'512, 5'120}}, // 4,889 frames went on, filled up likewise
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferFrames);
        Harness h;
        const AudioBuffer buffer(std::vector<float>(static_cast<size_t>(c.bufferFrames), 0.25f));
        for (int i = 0; i < c.buffers; ++i) h.writer->write(buffer);
        h.writer->closeChunk();
        std::vector<qint64> frames;
        QSet<QString> names;
        for (const auto& f : h.disk.files) {
            EXPECT_TRUE(f->finished);
            frames.push_back(f->frames);
            names << f->path;
        }
        EXPECT_EQ(frames, c.chunkFrames);
        EXPECT_EQ(names.size(), qsizetype(h.disk.files.size())) << "two chunks opened in one millisecond share no name";
        ASSERT_EQ(h.closed.size(), static_cast<qsizetype>(c.chunkFrames.size()));
        for (qsizetype i = 0; i < h.closed.size(); ++i) {
            const auto levels = LevelSidecar::read(h.closed[i]);
            ASSERT_TRUE(levels);
            EXPECT_EQ(levels->size(), (c.chunkFrames[size_t(i)] + 47'999) / 48'000);
            EXPECT_FLOAT_EQ(levels->front(), 0.25f);
        }
    }
}

TEST(AudioChunkWriter, ChunksAreNamedByTheirOpeningTime) {
    Harness h;
    double now = 1717171717.1239;
    h.writer->setClock([&] { return now; });
    const AudioBuffer buffer(std::vector<float>(4800, 0.1f));
    h.writer->write(buffer);
    h.writer->closeChunk();
    now = 1717171777.5;
    h.writer->write(buffer);
    h.writer->closeChunk();
    ASSERT_EQ(h.closed.size(), 2);
    EXPECT_EQ(h.closed[0].toLocalFile(), h.dir.filePath("mic/chunk-1717171717123.m4a"));
    EXPECT_EQ(h.closed[1].toLocalFile(), h.dir.filePath("mic/chunk-1717171777500.m4a"));

    // Manual-recording writers bring their own naming rule.
    QTemporaryDir dir;
    FakeDisk disk;
    AudioChunkWriter named(dir.filePath("sys"), 60, disk.opener(), [](double t) {
        return QStringLiteral("take-%1.m4a").arg(static_cast<qint64>(t));
    });
    named.setClock([] { return 42.9; });
    named.write(buffer);
    named.closeChunk();
    ASSERT_EQ(disk.files.size(), 1u);
    EXPECT_EQ(disk.files[0]->path, dir.filePath("sys/take-42.m4a"));
}

// The chunk a rotation opens follows the full one by its length, although the two clocks of
// a buffer's arrival are read one after the other (a thread held up between the readings
// makes them disagree by milliseconds); a wall clock that stepped meanwhile names it anew.
TEST(AudioChunkWriter, AChunkARotationOpensFollowsTheFullOneUnlessTheWallClockStepped) {
    struct Case {
        const char* name;
        double wallLater; // the second arrival's wall clock against the first's
        const char* second;
    };
    for (const Case& c : {Case{"read 3 ms apart", 0.103, "chunk-1717171717106.m4a"},
                          Case{"read 3 ms apart the other way", 0.097, "chunk-1717171717106.m4a"},
                          Case{"the wall clock stepped 30 s on", 30.1, "chunk-1717171747106.m4a"}}) {
        SCOPED_TRACE(c.name);
        Harness h(0.1); // 5,120 frames a chunk
        double wall = 1717171717.0, boot = 500.0;
        h.writer->setClock([&] { return wall; }, [&] { return std::optional<BootTime>(BootTime{"boot-a", boot}); });
        h.writer->write(AudioBuffer(std::vector<float>(5120, 0.1f)));
        wall += c.wallLater;
        boot += 0.1;
        h.writer->write(AudioBuffer(std::vector<float>(4800, 0.1f)));
        h.writer->closeChunk();
        ASSERT_EQ(h.closed.size(), 2);
        EXPECT_EQ(h.closed[0].fileName(), "chunk-1717171717000.m4a");
        EXPECT_EQ(h.closed[1].fileName(), c.second);
    }
}

// Closing a chunk can take a while; the buffers that arrive meanwhile wait in the queue.
// The chunk one of them opens is named, and carries the boot clock, of when its audio
// arrived, not of when the queue got to it: the first by its own arrival, the one a
// rotation opens by where the full one ended (its buffer came 0.4 s late for that, within
// what a delivery may be late).
TEST(AudioChunkWriter, AChunkIsNamedByWhenItsFirstBufferArrived) {
    Harness h(0.1); // 5,120 frames a chunk
    std::atomic<double> wall = 1717171717.0, boot = 500.0;
    h.writer->setClock([&] { return wall.load(); }, [&] { return std::optional<BootTime>(BootTime{"boot-a", boot.load()}); });
    const AudioBuffer whole(std::vector<float>(5120, 0.1f));
    {
        std::lock_guard stuck(h.disk.mutex); // the disk holds the queue up
        h.writer->write(whole);
        wall = 1717171717.5;
        boot = 500.5;
        h.writer->write(whole);
        wall = boot = 0; // when the queue gets to them
    }
    h.writer->closeChunk();
    ASSERT_EQ(h.closed.size(), 2);
    EXPECT_EQ(h.closed[0].fileName(), "chunk-1717171717000.m4a");
    EXPECT_EQ(h.closed[1].fileName(), "chunk-1717171717106.m4a"); // 5,120 frames on
    EXPECT_EQ(BootTime::of(h.closed[0].toLocalFile()), (BootTime{"boot-a", 500.0}));
    const auto second = BootTime::of(h.closed[1].toLocalFile());
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->seconds, 500.0 + 5120.0 / 48000, 1e-6);
}

// The queued close returns while the disk still holds the queue up; its future finishes
// once the chunk, with every buffer queued before it, is closed.
TEST(AudioChunkWriter, TheQueuedCloseReturnsAtOnceAndFinishesWithTheChunkClosed) {
    Harness h;
    QFuture<void> closed;
    {
        std::lock_guard stuck(h.disk.mutex); // the disk holds the queue up
        h.writer->write(AudioBuffer(std::vector<float>(4800, 0.1f)));
        closed = h.writer->closeChunkAsync();
        EXPECT_FALSE(closed.isFinished());
    }
    closed.waitForFinished();
    ASSERT_EQ(h.closed.size(), 1);
    ASSERT_EQ(h.disk.files.size(), 1u);
    EXPECT_EQ(h.disk.files[0]->frames, 5120); // filled up to a whole frame
}

TEST(AudioChunkWriter, CloseWithoutChunkDoesNothing) {
    Harness h;
    h.writer->closeChunk();
    h.writer->closeChunk();
    EXPECT_TRUE(h.closed.isEmpty());
    EXPECT_TRUE(h.disk.files.empty());
}

TEST(AudioChunkWriter, ShortChunkGetsOneLevelValue) {
    Harness h;
    std::vector<float> samples(1000, 0.0f);
    samples[500] = -0.5f;
    h.writer->write(AudioBuffer(std::move(samples)));
    h.writer->closeChunk();
    ASSERT_EQ(h.closed.size(), 1);
    EXPECT_EQ(LevelSidecar::read(h.closed[0]), (QList<float>{0.5f}));
    EXPECT_EQ(h.disk.files[0]->frames, 1024); // filled up to a whole frame
}

struct FailureCase {
    const char* name;
    std::deque<bool> opens;
    std::deque<bool> writes;
    int buffers;
    QStringList logLines;
    int persistentReports;
    int recoveries;
};

TEST(AudioChunkWriter, CountsLogsAndReportsFailures) {
    const QString fail = QStringLiteral("디스크 가득 참");
    // The user hears of a failure at once (once per run), with the cause and the free space.
    const std::vector<FailureCase> cases = {
        {"six failed writes, then a success", {}, {false, false, false, false, false, false}, 7,
         {"청크 기록 실패 1회: " + fail, "청크 기록 실패 5회: " + fail, "청크 기록 회복 (6회 실패 후)"}, 1, 1},
        {"two failed opens, then a success", {false, false}, {}, 3,
         {QStringLiteral("청크 기록 실패 1회: 만들 수 없음"), QStringLiteral("청크 기록 회복 (2회 실패 후)")}, 1, 1},
        {"five failures, no recovery yet", {}, {false, false, false, false, false}, 5,
         {"청크 기록 실패 1회: " + fail, "청크 기록 실패 5회: " + fail}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.disk.opens = c.opens;
        h.disk.writes = c.writes;
        const qsizetype logStart = DebugLog::shared().entries().size();
        const AudioBuffer buffer(std::vector<float>(480, 0.1f));
        for (int i = 0; i < c.buffers; ++i) h.writer->write(buffer);
        h.writer->closeChunk();
        EXPECT_EQ(chunkLogLines(logStart), c.logLines);
        EXPECT_EQ(h.failures.size(), c.persistentReports);
        if (c.persistentReports) {
            EXPECT_TRUE(h.failures.front().contains(QStringLiteral(" (남은 공간 "))) << h.failures.front().toStdString();
            EXPECT_FALSE(h.failures.front().contains(fail)) << "the technical detail goes to the log only";
        }
        EXPECT_EQ(h.recoveries, c.recoveries);
    }
}

// A full disk is one state: told once, nothing given to the open chunk is thrown away, a
// write that only reached memory is no recovery, and when there is room again the chunk
// from before is finished and reported, and the recovery told.
TEST(AudioChunkWriter, FullDiskKeepsTheChunkAndFinishesItWhenThereIsRoom) {
    Harness h;
    h.disk.tellsDurable = true;
    const auto setFull = [&](bool full) {
        h.writer->setClock([] { return 1717171717.0; }); // waits for the writes queued so far
        std::lock_guard lock(h.disk.mutex);
        h.disk.full = full;
    };
    const AudioBuffer buffer(std::vector<float>(480, 0.2f));
    h.writer->write(buffer);
    h.writer->write(buffer);
    setFull(true);
    for (int i = 0; i < 20; ++i) h.writer->write(buffer); // the first fails, the rest cannot open
    h.writer->closeChunk();
    EXPECT_EQ(h.failures.size(), 1);
    EXPECT_EQ(h.recoveries, 0);
    EXPECT_TRUE(h.closed.isEmpty());
    ASSERT_EQ(h.disk.files.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(h.disk.files[0]->path)) << "kept, never deleted";

    setFull(false);
    h.writer->write(buffer);
    h.writer->closeChunk();
    EXPECT_EQ(h.failures.size(), 1);
    EXPECT_EQ(h.recoveries, 1);
    ASSERT_EQ(h.closed.size(), 2);
    EXPECT_EQ(h.closed[0].toLocalFile(), h.disk.files[0]->path);
    EXPECT_TRUE(h.disk.files[0]->finished);
    // The two written buffers, the one the disk refused (kept in memory), and silence up
    // to a whole frame; the sidecar covers that.
    EXPECT_EQ(h.disk.files[0]->frames, 2048);
    EXPECT_EQ(LevelSidecar::read(h.closed[0]), (QList<float>{0.2f}));
}

TEST(AudioChunkWriter, FailedWriteClosesTheChunkWithoutSidecar) {
    Harness h;
    h.disk.writes = {true, false};
    const AudioBuffer buffer(std::vector<float>(480, 0.1f));
    h.writer->write(buffer); // opens chunk 1 and writes
    h.writer->write(buffer); // fails: chunk 1 is closed (it has levels of the first buffer)
    h.writer->closeChunk();
    ASSERT_EQ(h.closed.size(), 1);
    ASSERT_EQ(h.disk.files.size(), 1u);
    EXPECT_TRUE(h.disk.files[0]->finished);
    EXPECT_EQ(h.disk.files[0]->frames, 1024); // filled up to a whole frame

    // A chunk whose only write failed is still closed and reported, but has no sidecar.
    Harness g;
    g.disk.writes = {false};
    g.writer->write(buffer);
    g.writer->closeChunk();
    ASSERT_EQ(g.closed.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(LevelSidecar::url(g.closed[0]).toLocalFile()));
}

TEST(AudioChunkWriter, ChunkThatCannotBeFinishedIsRemovedWithItsSidecars) {
    Harness h;
    h.disk.finishFails = true;
    const qsizetype logStart = DebugLog::shared().entries().size();
    h.writer->write(AudioBuffer(std::vector<float>(48000, 0.3f)));
    h.writer->closeChunk();
    EXPECT_TRUE(h.closed.isEmpty()); // never offered to transcription or composition
    ASSERT_EQ(h.disk.files.size(), 1u);
    const QString path = h.disk.files[0]->path;
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(LevelSidecar::url(QUrl::fromLocalFile(path)).toLocalFile()));
    EXPECT_TRUE(QDir(h.dir.filePath("mic")).entryList(QDir::Files).isEmpty());
    bool loggedRemoval = false;
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = logStart; i < entries.size(); ++i)
        loggedRemoval = loggedRemoval || entries[i].message.startsWith(QStringLiteral("마무리하지 못한 청크 삭제"));
    EXPECT_TRUE(loggedRemoval);

    // The next chunk that finishes is kept and reported as usual.
    h.disk.finishFails = false;
    h.writer->write(AudioBuffer(std::vector<float>(4800, 0.3f)));
    h.writer->closeChunk();
    EXPECT_EQ(h.closed.size(), 1);
}

TEST(AudioChunkWriter, DestroyedWriterFinishesItsFileQuietly) {
    Harness h;
    h.writer->write(AudioBuffer(std::vector<float>(4800, 0.1f)));
    h.writer.reset();
    ASSERT_EQ(h.disk.files.size(), 1u);
    EXPECT_TRUE(h.disk.files[0]->destroyed); // the real file completes itself when released
    EXPECT_EQ(h.disk.files[0]->frames, 4800);
    EXPECT_TRUE(h.closed.isEmpty());
    EXPECT_TRUE(QDir(h.dir.filePath("mic")).entryList({"*.lvl"}).isEmpty());
}

// A name that is taken, by a chunk of the same millisecond or by one a clock set back
// lands on, is never opened again: the chunk takes the next free millisecond.
TEST(AudioChunkWriter, AChunkNeverTakesTheNameOfAnother) {
    Harness h;
    QDir folder(h.dir.filePath("mic"));
    for (const char* name : {"chunk-1717171717000.m4a", "chunk-1717171717001.m4a"}) {
        QFile earlier(folder.filePath(name));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier chunk");
    }
    const AudioBuffer buffer(std::vector<float>(4800, 0.1f));
    h.writer->write(buffer);
    h.writer->closeChunk();
    h.writer->write(buffer);
    h.writer->closeChunk();
    ASSERT_EQ(h.closed.size(), 2);
    EXPECT_EQ(h.closed[0].fileName(), "chunk-1717171717002.m4a");
    EXPECT_EQ(h.closed[1].fileName(), "chunk-1717171717003.m4a");
    QFile earlier(folder.filePath("chunk-1717171717000.m4a"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier chunk");
}

// Deleting the folder under a chunk being written loses at most what had not reached the
// disk; the writer goes on in a new chunk in the folder made again.
TEST(AudioChunkWriter, AChunkDeletedUnderItsWriterGoesOnInANewOne) {
    struct GoneDisk {
        std::shared_ptr<bool> gone = std::make_shared<bool>(false);
        QStringList opened;
        AudioFileOpener opener() {
            return [this](const QString& path) -> std::unique_ptr<AudioFileSink> {
                struct Sink : AudioFileSink {
                    std::shared_ptr<bool> gone;
                    bool mine = false; // gone only for a file open before the deletion
                    void write(const float*, qint64) override {}
                    void finish() override {}
                    bool isGone() const override { return mine && *gone; }
                };
                QFile touched(path);
                EXPECT_TRUE(touched.open(QIODevice::WriteOnly));
                opened << path;
                auto sink = std::make_unique<Sink>();
                sink->gone = gone;
                sink->mine = !*gone;
                return sink;
            };
        }
    } disk;
    QTemporaryDir dir;
    AudioChunkWriter writer(dir.filePath("buffer/mic"), 60, disk.opener());
    double wall = 1717171717.0;
    writer.setClock([&] { return wall; });
    QList<QUrl> closed;
    writer.onChunkClosed = [&](const QUrl& url) { closed << url; };
    const qsizetype logStart = DebugLog::shared().entries().size();
    const AudioBuffer buffer(std::vector<float>(4800, 0.1f));
    writer.write(buffer);
    writer.setClock([&] { return wall; }); // the first chunk is open
    ASSERT_TRUE(QDir(dir.filePath("buffer")).removeRecursively());
    *disk.gone = true;
    wall += 0.1;
    writer.write(buffer);
    writer.closeChunk();
    ASSERT_EQ(disk.opened.size(), 2);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].toLocalFile(), disk.opened[1]);
    EXPECT_TRUE(QFileInfo::exists(disk.opened[1])) << "made in the folder made again";
    EXPECT_EQ(QFileInfo(dir.filePath("buffer/mic")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    bool logged = false;
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = logStart; i < entries.size(); ++i)
        logged = logged || entries[i].message.startsWith(QStringLiteral("기록 중인 청크가 지워짐"));
    EXPECT_TRUE(logged);
}

namespace {

// Audio heard in 0.1 s buffers from 100 s on (the boot clock), for `seconds`. The reader of
// the sound server is held up during each of `held` (the program's threads did not run:
// memory was short, or something blocked them): the buffers heard meanwhile wait in the
// server's queue and come at once when it runs again, then the rest at its own pace. What the
// server had to drop (`dropped`) never comes.
struct LateCase {
    const char* name;
    double seconds;
    std::vector<std::pair<double, double>> held;
    std::vector<std::pair<double, double>> dropped;
    int chunks;           // what the chunks must come to
    int lateLines;        // how many breaks the log tells
};

} // namespace

// Buffers that come late never make two chunks share a stretch: each chunk begins no earlier
// than the one before ends. When nothing was lost, being late splits no chunk either: every
// chunk but the last is full, and the chunks follow one another without a gap.
TEST(AudioChunkWriter, LateBuffersNeverMakeTwoChunksShareAStretch) {
    const std::vector<LateCase> cases = {
        {"on time", 25, {}, {}, 3, 0},
        // The tester's case: held up 7.5 s in three waves, audio 4.0, 6.2 and 7.5 s late,
        // the first chunk filling up meanwhile.
        {"held up in three waves while a chunk fills", 25, {{106.0, 110.0}, {110.1, 116.3}, {116.5, 124.0}}, {}, 3, 3},
        {"held up 10 s", 25, {{105.0, 115.0}}, {}, 3, 1},
        // Late by less than a break: the buffer that crosses the limit comes 2 s late, and the
        // next chunk goes on where the full one ended, not at that arrival.
        {"the buffer that crosses the limit comes 2 s late", 25, {{109.9, 111.9}}, {}, 3, 0},
        // The server dropped 8 s while the reader was held up 10 s: the chunk ends where the
        // queued audio ends, and the audio after the break opens one at the time it was heard.
        {"held up 10 s, 8 s of it dropped", 25, {{105.0, 115.0}}, {{105.0, 113.0}}, 3, 1},
    };
    constexpr double wallOffset = 1717171000.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(10); // chunks of 10.005 s
        double boot = 0; // read by write(), on this thread
        h.writer->setClock([&] { return wallOffset + boot; }, [&] { return std::optional<BootTime>(BootTime{"boot-a", boot}); });
        const qsizetype logStart = DebugLog::shared().entries().size();
        const auto within = [](double t, const std::vector<std::pair<double, double>>& spans) -> std::optional<double> {
            for (const auto& [from, to] : spans)
                if (t >= from && t < to) return to;
            return std::nullopt;
        };
        qint64 sent = 0;
        double reader = 0;
        for (int i = 0; i < int(c.seconds * 10); ++i) {
            const double heard = 100 + 0.1 * i;
            if (within(heard, c.dropped)) continue;
            double at = std::max(heard + 0.15, reader);
            while (const auto resumes = within(at, c.held)) at = *resumes;
            reader = at;
            boot = at;
            h.writer->write(AudioBuffer(std::vector<float>(4800, 0.1f)));
            sent += 4800;
        }
        h.writer->closeChunk();

        struct Chunk {
            double start;
            qint64 frames;
            QString name;
        };
        std::vector<Chunk> chunks;
        qint64 written = 0;
        for (const auto& url : h.closed) {
            const auto stamp = BootTime::of(url.toLocalFile());
            ASSERT_TRUE(stamp);
            qint64 frames = 0;
            for (const auto& f : h.disk.files)
                if (f->path == url.toLocalFile()) frames = f->frames;
            chunks.push_back({stamp->seconds, frames, url.fileName()});
            written += frames;
            // The name tells the same moment as the stamp.
            EXPECT_NEAR(QStringView(url.fileName()).mid(6, 13).toLongLong() / 1000.0 - wallOffset, stamp->seconds, 0.002);
        }
        ASSERT_EQ(int(chunks.size()), c.chunks);
        for (size_t i = 1; i < chunks.size(); ++i) {
            const double end = chunks[i - 1].start + double(chunks[i - 1].frames) / 48000;
            EXPECT_GE(chunks[i].start, end - 0.001) << chunks[i].name.toStdString() << " shares a stretch with the one before";
            if (c.dropped.empty()) {
                EXPECT_NEAR(chunks[i].start, end, 0.001) << chunks[i].name.toStdString() << " follows a gap";
                EXPECT_EQ(chunks[i - 1].frames, h.writer->framesPerChunk()) << "a chunk was split";
            }
        }
        // Every buffer is in a chunk, once; each chunk is filled up to a whole AAC frame.
        EXPECT_GE(written, sent);
        EXPECT_LT(written - sent, 1024 * qint64(chunks.size()));
        int late = 0;
        const auto entries = DebugLog::shared().entries();
        for (qsizetype i = logStart; i < entries.size(); ++i)
            late += entries[i].message.contains(QStringLiteral("늦게 도착")) ? 1 : 0;
        EXPECT_EQ(late, c.lateLines);
    }
}
