#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Audio/BootTime.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Audio/HeldLength.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/OpenChunkFuzz.h"
#include "tests/support/TestHome.h"
#include "tests/support/ToneShare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace vt;
using Verdict = MP4Integrity::Verdict;

namespace {

// What FFmpeg's own demuxer and decoder make of a file: samples decoded (with the edit
// list applied) and the stream's declared sample rate.
struct Decoded {
    qint64 samples = -1;
    int sampleRate = 0;
    int channels = 0;
    qint64 bitRate = 0;
};

Decoded decode(const QString& path) {
    Decoded out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams != 1) {
        avformat_close_input(&fmt);
        return out;
    }
    const AVStream* st = fmt->streams[0];
    out.sampleRate = st->codecpar->sample_rate;
    out.channels = st->codecpar->ch_layout.nb_channels;
    out.bitRate = st->codecpar->bit_rate;
    avformat_close_input(&fmt);
    out.samples = test::ffmpegDecodedSamples(path);
    return out;
}

std::vector<float> tone(qint64 frames, double frequency = 440.0, float amplitude = 0.3f, qint64 offset = 0) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * double(i + offset) / 48000.0));
    return s;
}

struct Box {
    qint64 offset;
    qint64 size;
    QByteArray type;
};

// The top-level boxes of a complete file (32-bit sizes are all our writer produces).
std::vector<Box> topLevelBoxes(const QByteArray& bytes) {
    std::vector<Box> boxes;
    qint64 at = 0;
    while (at + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        qint64 size = (qint64(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | p[i];
        }
        if (size < 8) break;
        boxes.push_back({at, size, bytes.mid(at + 4, 4)});
        at += size;
    }
    return boxes;
}

// A chunk writer of real AAC chunks that collects the chunks it closes.
struct CollectingWriter {
    AudioChunkWriter writer;
    std::mutex m;
    QList<QUrl> closed;
    explicit CollectingWriter(const QString& folder) : writer(folder, 60, AacFileWriter::opener()) {
        writer.onChunkClosed = [this](const QUrl& u) {
            std::lock_guard lock(m);
            closed << u;
        };
    }
};

} // namespace

// One real 60 s chunk: rotation by frame count, sidecar, verdict and decoded length.
TEST(AacChunkFile, SixtySecondChunkIsCompleteAndDecodesToItsLength) {
    QTemporaryDir dir;
    CollectingWriter collecting(dir.filePath("mic"));
    AudioChunkWriter& writer = collecting.writer;
    const QList<QUrl>& closed = collecting.closed;
    for (int i = 0; i < 600; ++i) writer.write(AudioBuffer(tone(4800, 440.0, 0.3f, qint64(i) * 4800)));
    writer.closeChunk(); // 2,880,000 frames: 512 short of the limit, filled with silence
    ASSERT_EQ(closed.size(), 1);
    const QString path = closed[0].toLocalFile();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("chunk-"));
    EXPECT_EQ(MP4Integrity::verdict(path), Verdict::finalized);

    // 60 s rounded up to whole AAC frames: 2,813 × 1,024 samples, the last 512 silent.
    const auto levels = LevelSidecar::read(closed[0]);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 61);
    for (qsizetype i = 0; i < 60; ++i) EXPECT_NEAR(levels->at(i), 0.3f, 0.001f);
    EXPECT_EQ(levels->back(), 0.0f);

    // The box layout the verdict judges: "moov" last, after the media data.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto boxes = topLevelBoxes(f.readAll());
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes.front().type, "ftyp");
    EXPECT_EQ(boxes.back().type, "moov");

    const Decoded d = decode(path);
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.channels, 1);
    EXPECT_NEAR(double(d.bitRate), 64000.0, 8000.0);
    // FFmpeg hides the encoder's 1024 priming samples through the edit list, and the chunk
    // ends on a whole frame: any decoder gives exactly the samples the file declares.
    const auto declared = test::ffmpegMedia().audioDuration(path);
    ASSERT_TRUE(declared);
    EXPECT_EQ(std::llround(*declared * 48000), 2'880'512);
    EXPECT_EQ(d.samples, 2'880'512);
}

// Chunks closed early (a pause, a stop, a failure) end on a whole frame too, the rest of
// the frame silent; their sidecar covers that length.
TEST(AacChunkFile, ChunkClosedEarlyDecodesToExactlyWhatItDeclares) {
    QTemporaryDir dir;
    CollectingWriter collecting(dir.filePath("mic"));
    AudioChunkWriter& writer = collecting.writer;
    const QList<QUrl>& closed = collecting.closed;
    for (const qint64 frames : {qint64(47'900), qint64(4'801 * 7), qint64(2'048)}) {
        writer.write(AudioBuffer(tone(frames)));
        writer.closeChunk();
    }
    ASSERT_EQ(closed.size(), 3);
    for (const QUrl& url : closed) {
        const QString path = url.toLocalFile();
        const auto declared = test::ffmpegMedia().audioDuration(path);
        ASSERT_TRUE(declared);
        const qint64 samples = std::llround(*declared * 48000);
        EXPECT_EQ(samples % 1024, 0) << path.toStdString();
        // Read from the header by our own walk, and kept beside the file by its writer, as
        // the buffer lists it: the same length.
        EXPECT_EQ(MP4Integrity::declaredSeconds(path), *declared) << path.toStdString();
        ASSERT_TRUE(HeldLength::of(path));
        EXPECT_NEAR(*HeldLength::of(path), *declared, 1e-6);
        EXPECT_EQ(decode(path).samples, samples) << path.toStdString();
        const auto levels = LevelSidecar::read(url);
        ASSERT_TRUE(levels);
        EXPECT_EQ(levels->size(), (samples + 47'999) / 48'000) << path.toStdString();
    }
}

// A chunk's band ends at 11 kHz: tones below it come back at their level and pitch, those
// above it are gone (the encoder codes no bands there).
TEST(AacChunkFile, TheChunksBandEndsAtElevenKilohertz) {
    struct Case {
        double hz;
        bool kept;
    };
    const Case cases[] = {{300, true}, {3000, true}, {8000, true}, {10000, true}, {13500, false}, {15500, false}};
    QTemporaryDir dir;
    CollectingWriter collecting(dir.filePath("mic"));
    for (const Case& c : cases) {
        collecting.writer.write(AudioBuffer(tone(3 * 48000, c.hz, 0.3f)));
        collecting.writer.closeChunk();
    }
    ASSERT_EQ(collecting.closed.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto decoded = test::ffmpegDecoder().decode(collecting.closed[qsizetype(i)].toLocalFile());
        ASSERT_TRUE(decoded && decoded->framesRead >= 3 * 48000) << c.hz;
        // Away from the edges of the chunk: the tone's RMS against the 0.3 / sqrt(2) played.
        double energy = 0;
        for (qint64 k = 24000; k < 120000; ++k) energy += double(decoded->samples[size_t(k)]) * decoded->samples[size_t(k)];
        const double db = 10 * std::log10(energy / 96000 / (0.09 / 2) + 1e-30);
        if (c.kept) {
            EXPECT_NEAR(db, 0.0, 1.5) << c.hz;
            EXPECT_GT(test::shareAt(decoded->samples, 0.5, 2.5, c.hz), 0.95) << c.hz;
        } else {
            EXPECT_LT(db, -30.0) << c.hz;
        }
    }
}

// The chunk a writer closes is finished from the packets it wrote: a copy of them, with
// no minute of decoded samples in memory (two of them, 11.5 MB each, made every chunk
// close a jump in the recording program's memory).
TEST(AacChunkFile, ClosingAMinuteChunkHoldsNoMinuteOfSamplesInMemory) {
    QTemporaryDir dir;
    CollectingWriter collecting(dir.filePath("mic"));
    AudioChunkWriter& writer = collecting.writer;
    for (int i = 0; i < 600; ++i) writer.write(AudioBuffer(tone(4800, 440.0, 0.3f, qint64(i) * 4800)));
    writer.setClock([] { return 1717171717.0; }); // waits for the writes
    const auto kilobytes = [](const char* field) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').front().toLongLong();
        return qint64(-1);
    };
    // The peak of resident memory starts again from what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) GTEST_SKIP() << "the kernel does not reset the peak";
    clear.close();
    const qint64 before = kilobytes("VmRSS:");
    ASSERT_GT(before, 0);
    writer.closeChunk();
    const qint64 peak = kilobytes("VmHWM:");
    ASSERT_EQ(collecting.closed.size(), 1);
    EXPECT_EQ(test::declaredSamples(collecting.closed[0].toLocalFile()), 2'880'512);
    std::cout << "resident memory while closing the chunk: +" << (peak - before) << " kB\n";
    // Less than one minute of samples (11.25 MB); the copy itself needs a few hundred kB
    // (more under the address sanitizer, which does not reuse freed memory at once).
    EXPECT_LT(peak - before, 10 * 1024) << "kB more at the peak of closing a minute-long chunk";
}

// A writer whose own open file was changed on disk under it (a fragment's audio bytes, or
// a packet size in a fragment's index) does not copy what it finds: the chunk is finished
// as a crash's leftover is, what decodes kept at its time and the damage silence, so it still declares exactly what
// FFmpeg decodes of it.
TEST(AacChunkFile, ChunkDamagedUnderItsWriterIsFinishedTruthfully) {
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
    } cases[] = {
        {"audio bytes of the fourth fragment changed", [](const QByteArray& b) { return test::withScrambledMedia(b, 3, 0.3, 0.2); }},
        {"a packet size in the sixth fragment's index changed", [](const QByteArray& b) { return test::withSampleSize(b, 5, 30, 700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        CollectingWriter collecting(dir.filePath("mic"));
        AudioChunkWriter& writer = collecting.writer;
        // Ten seconds, nine of them on disk; then the file is changed in place, and three
        // more seconds follow before the chunk is closed.
        for (int i = 0; i < 100; ++i) writer.write(AudioBuffer(tone(4800, 440.0, 0.3f, qint64(i) * 4800)));
        writer.setClock([] { return 1717171717.0; }); // waits for the writes
        const QStringList names = QDir(dir.filePath("mic")).entryList({"chunk-*.m4a"}, QDir::Files);
        ASSERT_EQ(names.size(), 1);
        const QString path = dir.filePath("mic/" + names[0]);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            const QByteArray bytes = f.readAll();
            const QByteArray damaged = c.damage(bytes);
            ASSERT_EQ(damaged.size(), bytes.size());
            ASSERT_NE(damaged, bytes);
            ASSERT_TRUE(f.seek(0));
            ASSERT_EQ(f.write(damaged), damaged.size());
        }
        for (int i = 100; i < 130; ++i) writer.write(AudioBuffer(tone(4800, 440.0, 0.3f, qint64(i) * 4800)));
        writer.closeChunk();
        ASSERT_EQ(collecting.closed.size(), 1);
        EXPECT_EQ(MP4Integrity::verdict(path), Verdict::finalized);
        const auto declared = test::declaredSamples(path);
        ASSERT_TRUE(declared);
        EXPECT_EQ(test::ffmpegDecodedSamples(path), *declared);
        // The damaged packets are silence in their place: nothing after them moves.
        EXPECT_GE(*declared, 13 * 48'000);
        EXPECT_LT(*declared, 13 * 48'000 + 1024);
        EXPECT_TRUE(QDir(dir.filePath("mic")).entryList({"*.finishing.m4a"}, QDir::Hidden | QDir::Files).isEmpty());
    }
}

TEST(AacChunkFile, VerdictOfTheWritersFileCutShort) {
    QTemporaryDir dir;
    const QString path = dir.filePath("whole.m4a");
    {
        AacFileWriter file(path);
        for (int i = 0; i < 30; ++i) file.write(tone(4800, 440.0, 0.3f, qint64(i) * 4800).data(), 4800);
        file.finish();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto boxes = topLevelBoxes(bytes);
    ASSERT_EQ(boxes.back().type, "moov");
    const qint64 moovAt = boxes.back().offset;
    EXPECT_EQ(boxes.back().offset + boxes.back().size, bytes.size());

    struct Cut {
        QString name;
        qint64 length;
        Verdict expected;
    };
    std::vector<Cut> cuts;
    for (const auto& b : boxes) // every top-level boundary before the index
        cuts.push_back({"before " + QString::fromLatin1(b.type), b.offset, Verdict::unfinalized});
    cuts.push_back({"whole file", bytes.size(), Verdict::finalized});
    cuts.push_back({"inside ftyp", 7, Verdict::unfinalized});
    cuts.push_back({"inside ftyp after its header", 12, Verdict::unfinalized});
    for (const auto& b : boxes)
        if (b.type == "mdat") {
            cuts.push_back({"inside mdat", b.offset + b.size / 2, Verdict::unfinalized});
            cuts.push_back({"mdat short by one byte", b.offset + b.size - 1, Verdict::unfinalized});
        }
    cuts.push_back({"inside the moov header", moovAt + 4, Verdict::unfinalized});
    // A trailer cut short (the disk filled while it was written) cannot be played.
    cuts.push_back({"moov header whole", moovAt + 8, Verdict::unfinalized});
    cuts.push_back({"inside moov", moovAt + boxes.back().size / 2, Verdict::unfinalized});
    cuts.push_back({"moov short by one byte", moovAt + boxes.back().size - 1, Verdict::unfinalized});

    for (const auto& c : cuts) {
        const QString cutPath = dir.filePath("cut.m4a");
        QFile::remove(cutPath);
        QFile out(cutPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(c.length));
        out.close();
        EXPECT_EQ(MP4Integrity::verdict(cutPath), c.expected) << c.name.toStdString() << " at " << c.length;
    }
    EXPECT_EQ(MP4Integrity::verdict(dir.filePath("missing.m4a")), Verdict::unreadable);
}

// A writer process killed in the middle of a minute: what reached the disk (all but the
// last second) becomes a finished chunk with its level sidecar at the next start, in the
// rolling buffer and in a manual recording alike.
TEST(AacChunkFile, WriterKilledMidChunkIsFinishedFromWhatReachedTheDisk) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this test's body again up to the statement below: the
    // folder both use travels in the environment.
    QTemporaryDir dir;
    if (!qEnvironmentVariableIsSet("VT_KILLED_WRITER_DIR")) qputenv("VT_KILLED_WRITER_DIR", dir.path().toUtf8());
    const QString root = qEnvironmentVariable("VT_KILLED_WRITER_DIR");
    RingBufferStore ring(root + "/buffer");
    ManualSessionStore manual(root + "/manual");
    const double start = 1717171717.123;
    ASSERT_EXIT(
        {
            const ManualSession session = manual.create(start);
            AudioChunkWriter buffer(ring.streamDirectory("mic"), 60, AacFileWriter::opener());
            AudioChunkWriter recording(session.micDirectory(), 60, AacFileWriter::opener(),
                                       [](double t) { return ArchiveName::fileName(t, 0); });
            for (AudioChunkWriter* w : {&buffer, &recording}) w->setClock([start] { return start; });
            buffer.setClock([start] { return start; }, [] { return std::optional<BootTime>(BootTime{"boot-k", 42}); });
            // 40 s of a tone into each, then killed with both chunks open.
            for (int i = 0; i < 400; ++i) {
                const AudioBuffer b(tone(4800, 440.0, 0.3f, qint64(i) * 4800));
                buffer.write(b);
                recording.write(b);
            }
            for (AudioChunkWriter* w : {&buffer, &recording}) w->setClock([start] { return start; }); // waits for the writes
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");

    const QList<ChunkFile> left = ring.chunks("mic");
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(MP4Integrity::verdict(left[0].path()), Verdict::unfinalized);
    // Left open, it declares no length yet, and is listed as a minute until it is finished.
    EXPECT_EQ(MP4Integrity::declaredSeconds(left[0].path()), std::nullopt);
    EXPECT_EQ(left[0].length, 60);
    const auto leftovers = ring.pruneUnfinalized({"mic"}, AacFileWriter::finisher(test::ffmpegDecoder()));
    EXPECT_EQ(leftovers.finished, 1);
    EXPECT_EQ(leftovers.removed, 0);
    // The finished chunk still carries the boot clock of its opening.
    EXPECT_EQ(BootTime::of(left[0].path()), (BootTime{"boot-k", 42}));

    const QList<ManualSession> offered = manual.sweepAndFindUnfinished(std::nullopt, AacFileWriter::finisher(test::ffmpegDecoder()));
    ASSERT_EQ(offered.size(), 1);
    const QList<QUrl> recorded = offered[0].chunkURLs("mic");
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_NEAR(ArchiveName::start(recorded[0].fileName()).value_or(0), start, 0.001);

    for (const QString& path : {left[0].path(), recorded[0].toLocalFile()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(MP4Integrity::verdict(path), Verdict::finalized);
        const auto declared = test::ffmpegMedia().audioDuration(path);
        ASSERT_TRUE(declared);
        const qint64 samples = std::llround(*declared * 48000);
        std::cout << "recovered of 40 s: " << *declared << " s\n";
        EXPECT_GE(*declared, 38.0);
        EXPECT_LE(*declared, 40.0);
        EXPECT_EQ(decode(path).samples, samples);
        EXPECT_EQ(MP4Integrity::declaredSeconds(path), *declared);
        const auto levels = LevelSidecar::read(QUrl::fromLocalFile(path));
        ASSERT_TRUE(levels);
        EXPECT_EQ(levels->size(), (samples + 47'999) / 48'000);
        EXPECT_NEAR(levels->at(levels->size() / 2), 0.3f, 0.02f); // read from the decoded tone
        EXPECT_TRUE(QDir(QFileInfo(path).absolutePath()).entryList({"*.finishing.m4a"}, QDir::Hidden | QDir::Files).isEmpty());
    }
}

TEST(AacChunkFile, ReleasedWriterStillCompletesItsFile) {
    QTemporaryDir dir;
    bool called = false;
    {
        AudioChunkWriter writer(dir.filePath("sys"), 60, AacFileWriter::opener());
        writer.onChunkClosed = [&](const QUrl&) { called = true; };
        for (int i = 0; i < 20; ++i) writer.write(AudioBuffer(tone(4800, 220.0, 0.5f, qint64(i) * 4800)));
    }
    EXPECT_FALSE(called);
    const QStringList files = QDir(dir.filePath("sys")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1); // the chunk, without a sidecar
    const QString path = dir.filePath("sys/" + files[0]);
    EXPECT_EQ(MP4Integrity::verdict(path), Verdict::finalized);
    const qint64 samples = decode(path).samples;
    EXPECT_GE(samples, 96'000);
    EXPECT_LE(samples, 96'000 + 1024);
}

// A recorded meeting is the owner's alone, whatever the process's umask: the chunk, its
// sidecar and the folders holding them.
TEST(AacChunkFile, ChunksSidecarsAndTheirFoldersAreOwnerOnly) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("buffer/mic");
    const mode_t oldMask = ::umask(022);
    {
        AudioChunkWriter writer(folder, 60, AacFileWriter::opener());
        for (int i = 0; i < 10; ++i) writer.write(AudioBuffer(tone(4800, 440.0, 0.5f, qint64(i) * 4800)));
        writer.closeChunk();
    }
    ::umask(oldMask);
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode(dir.filePath("buffer")), 0700);
    EXPECT_EQ(mode(folder), 0700);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2); // the chunk and its level sidecar
    for (const QString& name : files) EXPECT_EQ(mode(folder + "/" + name), 0600) << name.toStdString();
}

TEST(AacChunkFile, FileThatCannotBeCreatedThrows) {
    QTemporaryDir dir;
    vt::test::writeFile(dir.filePath("plain"), "x");
    const QString path = dir.filePath("plain/chunk-1.m4a"); // a file stands where the folder should be
    try {
        AacFileWriter file(path);
        FAIL() << "no error";
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.code(), AudioFileError::fileCreation);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("오디오 파일을 만들 수 없습니다"))) << e.what();
    }

    // Through the chunk writer: each buffer is a failed open, and nothing is reported closed.
    AudioChunkWriter writer(dir.filePath("plain"), 60, AacFileWriter::opener());
    int closed = 0;
    QString persistent;
    writer.onChunkClosed = [&](const QUrl&) { ++closed; };
    writer.onPersistentFailure = [&](const QString& m) { persistent = m; };
    for (int i = 0; i < 5; ++i) writer.write(AudioBuffer(tone(480)));
    writer.closeChunk();
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(persistent.startsWith(QStringLiteral("청크 폴더를 만들 수 없습니다"))) << persistent.toStdString();
}

// A chunk file is created, never opened over one that is there; the chunk writer then takes
// the next free millisecond, and the earlier chunk keeps every byte.
TEST(AacChunkFile, AChunkIsNeverWrittenOverAnother) {
    const auto readFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTemporaryDir dir;
    const QString folder = dir.filePath("mic");
    vt::test::writeFile(folder + "/chunk-1717171717000.m4a", "earlier chunk");
    EXPECT_THROW(AacFileWriter(folder + "/chunk-1717171717000.m4a", AacFileWriter::Kind::chunk), AudioFileError);
    EXPECT_EQ(readFile(folder + "/chunk-1717171717000.m4a"), "earlier chunk");

    AudioChunkWriter writer(folder, 60, AacFileWriter::opener());
    writer.setClock([] { return 1717171717.0; });
    QList<QUrl> closed;
    writer.onChunkClosed = [&](const QUrl& url) { closed << url; };
    writer.write(AudioBuffer(tone(48'000)));
    writer.closeChunk();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].fileName(), "chunk-1717171717001.m4a");
    EXPECT_EQ(decode(closed[0].toLocalFile()).samples, 48'128); // a whole number of frames
    EXPECT_EQ(readFile(folder + "/chunk-1717171717000.m4a"), "earlier chunk");
}

// The data folder deleted while a chunk is written: the writer notices at the next second
// on disk and goes on in a new chunk, in the folder made again.
TEST(AacChunkFile, RecordingGoesOnWhenItsFolderIsDeleted) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("vellumtape/buffer/mic");
    AudioChunkWriter writer(folder, 60, AacFileWriter::opener());
    double wall = 1717171717.0;
    writer.setClock([&] { return wall; });
    QList<QUrl> closed;
    writer.onChunkClosed = [&](const QUrl& url) { closed << url; };
    for (int i = 0; i < 30; ++i) writer.write(AudioBuffer(tone(4800, 440.0, 0.5f, qint64(i) * 4800)));
    writer.setClock([&] { return wall; }); // the first three seconds are written
    ASSERT_TRUE(QDir(dir.filePath("vellumtape")).removeRecursively());
    wall += 3;
    for (int i = 30; i < 60; ++i) writer.write(AudioBuffer(tone(4800, 440.0, 0.5f, qint64(i) * 4800)));
    writer.closeChunk();
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(QFileInfo(closed[0].toLocalFile()).absolutePath(), folder);
    const qint64 samples = decode(closed[0].toLocalFile()).samples;
    EXPECT_GE(samples, 2 * 48'000) << "at most the second not yet on disk is lost";
    EXPECT_LE(samples, 3 * 48'000 + 1024);
}
