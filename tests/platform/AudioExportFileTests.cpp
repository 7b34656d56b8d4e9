#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Audio/ChunkFile.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Audio/SilenceCheck.h"
#include "Platform/Audio/SplicedAacEncoding.h"
#include "VellumtapeCore/Composition/AudioComposer.h"
#include "VellumtapeCore/Composition/AudioDuration.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Composition/CompositionReader.h"
#include "VellumtapeCore/Composition/SegmentExporter.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "tests/support/Await.h"
#include "tests/support/VariedSpeech.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vt;
using namespace vt::test;

namespace {

constexpr qint64 minute = 2880000; // samples of a 60 s chunk at 48 kHz
constexpr qint64 aacFrame = 1024;

// A continuous tone: 440 Hz fits a minute in whole cycles, so copies of one chunk
// joined end to end form one unbroken sine.
float tone(qint64 i, double hz = 440, double amp = 0.3) { return float(amp * std::sin(2 * std::numbers::pi * hz * double(i) / 48000)); }

void writeAac(const QString& path, qint64 frames, const std::function<float(qint64)>& sample,
              AacFileWriter::Kind kind = AacFileWriter::Kind::plain) {
    AacFileWriter writer(path, kind);
    std::vector<float> buf(48000);
    for (qint64 at = 0; at < frames;) {
        const qint64 n = std::min<qint64>(qint64(buf.size()), frames - at);
        for (qint64 k = 0; k < n; ++k) buf[size_t(k)] = sample(at + k);
        writer.write(buf.data(), n);
        at += n;
    }
    writer.finish();
}

std::vector<float> decodeAll(const QString& path) {
    auto d = test::ffmpegDecoder().decode(path);
    return d ? d->samples : std::vector<float>{};
}

// Largest magnitude in [from, to) seconds.
float peak(const std::vector<float>& s, double from, double to) {
    float p = 0;
    for (qint64 i = qint64(from * 48000); i < std::min<qint64>(qint64(to * 48000), qint64(s.size())); ++i)
        p = std::max(p, std::fabs(s[size_t(i)]));
    return p;
}

QString codecOf(const QString& path) {
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A rolling buffer in a temporary folder.
struct ChunkFolder {
    QTemporaryDir dir;
    RingBufferStore buffer{dir.filePath("buffer")};
    QString streamDir(const QString& stream) {
        QDir().mkpath(buffer.streamDirectory(stream));
        return buffer.streamDirectory(stream);
    }
    QString add(const QString& stream, double start, const std::function<float(qint64)>& sample, qint64 frames = minute,
                AacFileWriter::Kind kind = AacFileWriter::Kind::plain) {
        const QString path = streamDir(stream) + "/" + ChunkFile::bufferFileName(qint64(start * 1000));
        writeAac(path, frames, sample, kind);
        return path;
    }
    // A copy of chunk `path` as the chunk starting at `start`.
    void copy(const QString& stream, const QString& path, double start) {
        QFile::copy(path, streamDir(stream) + "/" + ChunkFile::bufferFileName(qint64(start * 1000)));
    }
};

template <typename F>
int codeOf(F&& f) {
    try {
        f();
    } catch (const AudioError& e) {
        return e.numericCode();
    }
    return 0;
}

} // namespace

TEST(AudioExportFiles, TwoRangesOfBothStreamsWithAMissingMicChunk) {
    ChunkFolder store;
    const double t0 = 1765000000;
    store.add("mic", t0, [](qint64 i) { return tone(i); });
    // mic t0+60 is missing
    store.add("mic", t0 + 120, [](qint64 i) { return tone(i); });
    store.add("sys", t0, [](qint64 i) { return tone(i, 1000, 0.2); });
    const auto& media = test::ffmpegMedia();
    SegmentExporter exporter(store.buffer, media);
    const QString out = store.dir.filePath("capture.m4a");

    // 30 s of both, 30 s where neither has audio, then 20 s of the microphone.
    await(exporter.exportTo({{t0 + 30, t0 + 90}, {t0 + 150, t0 + 170}}, {"mic", "sys"}, out));
    EXPECT_NEAR(await(AudioDuration::of(media, out)), 80, 0.001);
    EXPECT_EQ(codecOf(out), "aac");
    const auto s = decodeAll(out);
    EXPECT_NEAR(double(s.size()), 80 * 48000, aacFrame);
    EXPECT_GT(peak(s, 1, 29), 0.4);  // the mix of both tones
    EXPECT_LT(peak(s, 30.1, 59.9), SilenceCheck::threshold); // the hole is silence
    // The microphone alone: as loud as its own chunk, not louder.
    const float micPeak = peak(decodeAll(store.streamDir("mic") + "/" + ChunkFile::bufferFileName(qint64((t0 + 120) * 1000))), 1, 59);
    EXPECT_GT(peak(s, 60.2, 79.8), micPeak * 0.8);
    EXPECT_LT(peak(s, 60.2, 79.8), micPeak * 1.2);
    EXPECT_TRUE(QDir(store.dir.path()).entryList({".*.partial.m4a"}, QDir::Files | QDir::Hidden).isEmpty());

    // No stream: 13; no chunk in the ranges: 10; neither writes a file.
    const QString none = store.dir.filePath("none.m4a");
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo({{t0, t0 + 60}}, {}, none)); }), 13);
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo({{t0 + 60, t0 + 119}}, {"mic"}, none)); }), 10);
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo({{t0 + 500, t0 + 600}}, {"mic", "sys"}, none)); }), 10);
    EXPECT_FALSE(QFile::exists(none));
}

TEST(AudioExportFiles, SixtyJoinedChunksDecodeToSixtyMinutesWithoutClicks) {
    ChunkFolder store;
    const double t0 = 1765000000;
    const QString first = store.add("mic", t0, [](qint64 i) { return tone(i); });
    for (int i = 1; i < 60; ++i)
        if (i != 40) store.copy("mic", first, t0 + 60 * i); // 40: a hole
    SegmentExporter exporter(store.buffer, test::ffmpegMedia());
    const auto comp = await(exporter.composition({{t0, t0 + 3600}}, {"mic"}));
    CompositionReader reader(test::ffmpegDecoder(), comp);
    ASSERT_EQ(reader.length(), 60 * minute);

    // Every minute is its chunk's own first 2,880,000 decoded samples, with nothing of the
    // priming or padding in between (a naive join leaves ~1536 near-silent samples at each).
    AudioDecoding::Options declared;
    declared.duration = 60;
    const auto own = test::ffmpegDecoder().decode(first, declared)->samples;
    ASSERT_EQ(qint64(own.size()), minute);
    std::vector<float> buf(static_cast<size_t>(minute));
    bool joinsExact = true;
    float holePeak = 0;
    for (int m = 0; m < 60; ++m) {
        const qint64 n = reader.read(buf.data(), minute);
        ASSERT_EQ(n, minute);
        if (m == 40) {
            for (float v : buf) holePeak = std::max(holePeak, std::fabs(v));
        } else {
            joinsExact = joinsExact && buf == own;
        }
    }
    EXPECT_TRUE(joinsExact);
    EXPECT_EQ(reader.read(buf.data(), 1), 0);
    EXPECT_EQ(holePeak, 0); // the missing minute is silence of exactly its length

    // Written out (three minutes of it, re-encoded: joins cannot be copied exactly), the file
    // decodes to its length within one AAC frame.
    const QString out = store.dir.filePath("three.m4a");
    await(exporter.exportTo({{t0 + 60, t0 + 240}}, {"mic"}, out));
    const auto s = decodeAll(out);
    EXPECT_GE(qint64(s.size()), 3 * minute);
    EXPECT_LT(qint64(s.size()), 3 * minute + aacFrame);
    // No dip at the joins: every 256-sample window around them keeps the tone's loudness.
    float quietest = 1;
    for (int m = 1; m < 3; ++m)
        for (qint64 w = m * minute - 4096; w < m * minute + 4096; w += 256) {
            double sum = 0;
            for (qint64 k = 0; k < 256; ++k) sum += double(s[size_t(w + k)]) * s[size_t(w + k)];
            quietest = std::min(quietest, float(std::sqrt(sum / 256)));
        }
    EXPECT_GT(quietest, 0.3 / std::sqrt(2) * 0.7);
}

TEST(AudioExportFiles, OneStretchOfOneFileIsCopiedSampleExactly) {
    ChunkFolder store;
    const double t0 = 1765000000;
    const QString chunk = store.add("mic", t0, [](qint64 i) { return tone(i, 440 + double(i) / 4800); }); // a sweep
    SegmentExporter exporter(store.buffer, test::ffmpegMedia());
    const QList<TimeRange> ranges = {{t0 + 10.5, t0 + 20.25}};
    const auto comp = await(exporter.composition(ranges, {"mic"}));
    ASSERT_TRUE(FfmpegAudioMedia::copyableStretch(comp));
    const QString out = store.dir.filePath("copy.m4a");
    QFile existing(out);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    await(exporter.exportTo(ranges, {"mic"}, out));
    EXPECT_NEAR(*test::ffmpegMedia().audioDuration(out), 9.75, 1e-9); // the edit list says exactly that

    // Decoded, it is the source's stretch: same packets, same decoder, the preroll hidden.
    const auto copy = decodeAll(out);
    AudioDecoding::Options window;
    window.start = 10.5;
    window.duration = 9.75;
    const auto source = test::ffmpegDecoder().decode(chunk, window)->samples;
    ASSERT_EQ(source.size(), size_t(9.75 * 48000));
    ASSERT_GE(copy.size(), source.size());
    EXPECT_LT(copy.size(), source.size() + aacFrame);
    float diff = 0;
    for (size_t i = 0; i < source.size(); ++i) diff = std::max(diff, std::fabs(copy[i] - source[i]));
    EXPECT_LT(diff, 1e-4);
    // Copied, not re-encoded: the file holds no more packets than the stretch needs.
    EXPECT_LT(QFileInfo(out).size(), QFileInfo(chunk).size() / 5);
}

TEST(AudioExportFiles, PickedFilesComposeAndFailWithTheirCodes) {
    QTemporaryDir dir;
    const auto& media = test::ffmpegMedia();
    // A WAV file: passthrough must not copy it into an M4A, it takes the encoding path.
    const QString wav = dir.filePath("talk.wav");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=3",
                                          "-ac", "1", wav}),
              0);
    const QString text = dir.filePath("notes.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not audio");
    f.close();

    EXPECT_NEAR(await(AudioDuration::of(media, wav)), 3, 0.001);
    EXPECT_EQ(await(AudioDuration::of(media, QStringList{text, dir.filePath("missing.m4a"), wav})),
              (std::vector<double>{0, 0, await(AudioDuration::of(media, wav))}));

    UploadLayout::Plan plan;
    plan.placements = {{QUrl::fromLocalFile(wav), 0, 3, 0, 0}};
    const QString out = dir.filePath("out.m4a");
    await(AudioComposer::compose(media, plan, out));
    EXPECT_EQ(codecOf(out), "aac");
    EXPECT_NEAR(await(AudioDuration::of(media, out)), 3, 0.03);

    EXPECT_EQ(codeOf([&] { await(AudioComposer::compose(media, {}, dir.filePath("x.m4a"))); }), 14);
    UploadLayout::Plan unreadable;
    unreadable.placements = {{QUrl::fromLocalFile(text), 0, 3, 0, 0}, {QUrl::fromLocalFile(dir.filePath("gone.wav")), 3, 3, 1, 0}};
    EXPECT_EQ(codeOf([&] { await(AudioComposer::compose(media, unreadable, dir.filePath("x.m4a"))); }), 15);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.m4a")));
    // Neither way can write into a folder that does not exist: 12.
    EXPECT_EQ(codeOf([&] { await(AudioComposer::compose(media, plan, dir.filePath("no/such/folder/x.m4a"))); }), 12);

    // A cancelled export leaves nothing behind.
    CancelSource cancel;
    cancel.cancel();
    EXPECT_THROW(await(AudioComposer::compose(media, plan, dir.filePath("c.m4a"), cancel.token())), CancelledError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // wav, txt, out.m4a

    // Cancelled while encoding (the decoder is opened only once the run is under way): the
    // temporary file is gone, the old file at the target stays as it was.
    struct CancellingDecoder : AudioDecoding {
        CancelSource source;
        std::unique_ptr<AudioReader> open(const QString& path, const Options& o) const override {
            const_cast<CancelSource&>(source).cancel();
            return test::ffmpegDecoder().open(path, o);
        }
    } cancelling;
    FfmpegAudioMedia cancellingMedia(cancelling);
    AudioComposition two;
    two.track(two.addTrack()).insert(wav, 0, 48000, 0);
    two.track(two.addTrack()).insert(wav, 0, 48000, 0);
    EXPECT_THROW(cancellingMedia.exportComposition(two, out, AudioMedia::Preset::M4A, cancelling.source.token()),
                 CancelledError);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_NEAR(await(AudioDuration::of(media, out)), 3, 0.03);
}

TEST(AudioExportFiles, SilenceOfRealFiles) {
    QTemporaryDir dir;
    const auto& dec = test::ffmpegDecoder();
    const QString quiet = dir.filePath("quiet.m4a"), loud = dir.filePath("loud.m4a"), empty = dir.filePath("empty.m4a");
    writeAac(quiet, 48000 * 5, [](qint64) { return 0.0f; });
    writeAac(loud, 48000 * 5, [](qint64 i) { return i > 48000 * 4 ? tone(i, 440, 0.01) : 0.0f; });
    writeAac(empty, 0, [](qint64) { return 0.0f; });
    EXPECT_TRUE(SilenceCheck::isSilent(dec, quiet));
    EXPECT_FALSE(SilenceCheck::isSilent(dec, loud));
    EXPECT_FALSE(SilenceCheck::isSilent(dec, dir.filePath("missing.m4a")));
    // A recording of zero frames is silent; a file that is not audio is not.
    EXPECT_TRUE(SilenceCheck::isSilent(dec, empty));
    const QString text = dir.filePath("notes.m4a");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not audio at all");
    notes.close();
    EXPECT_FALSE(SilenceCheck::isSilent(dec, text));

    // A silent capture whose data is cut off part-way is damaged, not silent.
    const QString whole = dir.filePath("whole.m4a"), cut = dir.filePath("cut.m4a");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "20",
                                          "-c:a", "aac", "-movflags", "+faststart", whole}),
              0);
    EXPECT_TRUE(SilenceCheck::isSilent(dec, whole));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QFile outFile(cut);
    ASSERT_TRUE(outFile.open(QIODevice::WriteOnly));
    outFile.write(in.read(in.size() / 2));
    outFile.close();
    EXPECT_FALSE(SilenceCheck::isSilent(dec, cut));
}

namespace {

// Speech-like material without attacks: two wandering tones under a slow swell.
float voice(qint64 i) {
    const double t = double(i) / 48000;
    const double swell = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 0.9 * t);
    return float(swell * (0.25 * std::sin(2 * std::numbers::pi * (220 + 30 * std::sin(t)) * t) +
                          0.1 * std::sin(2 * std::numbers::pi * 1250 * t)));
}

// The recorder's chunks end on a whole AAC frame, their last one topped up with silence,
// so each declares a little more than the minute before the next chunk begins: the next
// chunk's start ends it, and the minutes follow one another exactly.
TEST(AudioExportFiles, ChunksEndingOnWholeFramesEndWhereTheNextBegins) {
    ChunkFolder store;
    const double t0 = 1765000000;
    const QString first = store.add("mic", t0, [](qint64 i) { return tone(i); }, minute, AacFileWriter::Kind::chunk);
    for (int i = 1; i < 3; ++i) store.copy("mic", first, t0 + 60 * i);
    ASSERT_GT(std::llround(*test::ffmpegMedia().audioDuration(first) * 48000), minute);
    SegmentExporter exporter(store.buffer, test::ffmpegMedia());
    const auto comp = await(exporter.composition({{t0, t0 + 180}}, {"mic"}));
    CompositionReader reader(test::ffmpegDecoder(), comp);
    ASSERT_EQ(reader.length(), 3 * minute);
    AudioDecoding::Options declared;
    declared.duration = 60;
    const auto own = test::ffmpegDecoder().decode(first, declared)->samples;
    std::vector<float> buf(static_cast<size_t>(minute));
    for (int m = 0; m < 3; ++m) {
        ASSERT_EQ(reader.read(buf.data(), minute), minute);
        EXPECT_TRUE(buf == own) << "minute " << m;
    }
}

} // namespace

// Every way of writing tells how far it has come: all of the composition once it is done.
TEST(AudioExportFiles, EveryWayOfWritingReportsItsProgress) {
    ChunkFolder store;
    const double t0 = 1765000000;
    store.add("mic", t0, [](qint64 i) { return tone(i); }, 20 * 48000);
    constexpr qint64 stretch = 64 * aacFrame;
    const FfmpegAudioMedia spliced(test::ffmpegDecoder(), {4, stretch});
    const FfmpegAudioMedia continuous(test::ffmpegDecoder(), {1, stretch});
    struct Case {
        const char* name;
        const FfmpegAudioMedia* media;
        QList<TimeRange> ranges;
    };
    for (const Case& c : {Case{"copied", &continuous, {{t0, t0 + 20}}}, Case{"one encoder", &continuous, {{t0 + 1.5, t0 + 17}}},
                          Case{"encoders at once", &spliced, {{t0 + 1.5, t0 + 17}}}}) {
        SCOPED_TRACE(c.name);
        SegmentExporter exporter(store.buffer, *c.media);
        const auto progress = std::make_shared<WorkProgress>();
        EXPECT_EQ(progress->fraction(), 0);
        await(exporter.exportTo(c.ranges, {"mic"}, store.dir.filePath("progress.m4a"), {}, progress));
        EXPECT_EQ(progress->fraction(), 1.0);
    }
}

// Several encoders at once on four minutes of varied speech in one-minute chunks written as
// the recorder writes them, in stretches short enough for up to a dozen seams, or in
// two stretches for four encoders, so that the idle ones take over from the busy ones: the
// file holds exactly the composition and is, packet for packet, the file one encoder makes
// of it from its start; made again, it is the same file byte for byte (where the encoders
// took over is a matter of their speed, the file is not). Tones without a single attack
// never let a later encoder settle: the first encoder then goes on alone, to the same file.
TEST(AudioExportFiles, StretchesEncodedAtOnceAreTheContinuousEncodingPacketForPacket) {
    ChunkFolder store;
    const double t0 = 1765000000;
    test::VariedSpeech::writeMeeting(1, 2, store.streamDir("mic"), store.streamDir("sys"), t0, 240, 16);
    for (int i = 0; i < 4; ++i) {
        const qint64 offset = qint64(i) * minute;
        store.add("tones", t0 + 60 * i, [offset](qint64 k) { return voice(offset + k); }, minute, AacFileWriter::Kind::chunk);
    }
    // Ranges of odd lengths that cross the chunk joins: neither they nor their sum fall on
    // AAC frames.
    const QList<TimeRange> ranges = {{t0 + 1.2345, t0 + 130.4567}, {t0 + 150.1, t0 + 237.00001}};
    const FfmpegAudioMedia continuous(test::ffmpegDecoder(), {1, 0});

    struct Case {
        const char* name;
        QStringList streams;
        int threads;
        qint64 stretch, shortestTakeOver;
        size_t seamsAtLeast;
        bool takesOver; // idle encoders take over (starting before their part)
    };
    for (const Case& c : {Case{"one stream, eight encoders", {"mic"}, 8, 640 * aacFrame, 30 * 48000, 1, false},
                          Case{"two streams mixed, two encoders", {"mic", "sys"}, 2, 1024 * aacFrame, 30 * 48000, 1, false},
                          Case{"two stretches for four encoders", {"mic"}, 4, 5300 * aacFrame, 15 * 48000, 1, true},
                          Case{"tones", {"tones"}, 4, 640 * aacFrame, 30 * 48000, 0, false}}) {
        SCOPED_TRACE(c.name);
        SegmentExporter exporter(store.buffer, continuous);
        const auto comp = await(exporter.composition(ranges, c.streams));
        const qint64 length = comp.duration();
        ASSERT_NEAR(double(length), 216.12221 * 48000, 2);
        const QString one = store.dir.filePath("one.m4a");
        AudioExport::writeNow(continuous, comp, one);
        const auto reference = packetsOf(one);
        ASSERT_GT(reference.size(), size_t(length / aacFrame));

        SplicedAacEncoding::Settings plan;
        plan.threads = c.threads;
        plan.stretchFrames = c.stretch;
        plan.shortestTakeOver = c.shortestTakeOver;
        QByteArray firstBytes;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            const QString spliced = store.dir.filePath("spliced.m4a");
            const auto seams = SplicedAacEncoding::write(test::ffmpegDecoder(), comp, spliced, plan);
            // The edit list says exactly the composition's length.
            EXPECT_EQ(std::llround(*continuous.audioDuration(spliced) * 48000), length);
            const auto packets = packetsOf(spliced);
            ASSERT_EQ(packets.size(), reference.size());
            size_t differ = 0;
            for (size_t k = 0; k < packets.size(); ++k) differ += packets[k] != reference[k];
            EXPECT_EQ(differ, 0u);
            // How many planned boundaries become seams is a matter of the encoders' speed (one
            // that is caught up before it settles is given up), so only a floor that any run
            // reaches is asked. A cut lies on a frame boundary after the later encoder's first
            // frames; the cuts follow one another.
            EXPECT_GE(seams.size(), c.seamsAtLeast);
            if (c.seamsAtLeast == 0) {
                EXPECT_TRUE(seams.empty());
            }
            qint64 before = 0;
            for (const auto& seam : seams) {
                EXPECT_EQ(seam.cut % aacFrame, 0);
                EXPECT_LE(seam.nextFrom, seam.boundary);
                EXPECT_GE(seam.cut, seam.boundary);
                EXPECT_GT(seam.cut, seam.nextFrom + SplicedAacEncoding::settleFrames * aacFrame);
                EXPECT_GT(seam.boundary, before);
                before = seam.cut;
            }
            if (c.takesOver) {
                EXPECT_TRUE(std::any_of(seams.begin(), seams.end(), [](const auto& seam) { return seam.nextFrom < seam.boundary; }));
            }
            const QByteArray bytes = bytesOf(spliced);
            if (run == 0) {
                firstBytes = bytes;
            } else {
                EXPECT_TRUE(bytes == firstBytes) << "made again, the file differs";
            }
        }
    }

    // A folder that does not exist: 12. Cancelled while the stretches are encoded: the
    // cancellation, no file and no temporary file left.
    const FfmpegAudioMedia spliced(test::ffmpegDecoder(), {4, 640 * aacFrame});
    SegmentExporter exporter(store.buffer, spliced);
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo(ranges, {"mic"}, store.dir.filePath("no/such/x.m4a"))); }), 12);
    struct CancellingDecoder : AudioDecoding {
        CancelSource source;
        std::unique_ptr<AudioReader> open(const QString& path, const Options& o) const override {
            const_cast<CancelSource&>(source).cancel();
            return test::ffmpegDecoder().open(path, o);
        }
    } cancelling;
    const FfmpegAudioMedia cancellingMedia(cancelling, {4, 640 * aacFrame});
    const auto comp = await(exporter.composition(ranges, {"mic", "sys"}));
    const QString target = store.dir.filePath("cancelled.m4a");
    EXPECT_THROW(cancellingMedia.exportComposition(comp, target, AudioMedia::Preset::M4A, cancelling.source.token()),
                 CancelledError);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QDir(store.dir.path()).entryList({".*.partial.m4a"}, QDir::Files | QDir::Hidden).isEmpty());
}
