/*
 * Checks the per-second peak levels of an audio chunk from decoded frames to the file stored
 * beside it. An in-memory decoder feeds LevelSidecar::compute, so rates, channel counts, block
 * sizes and failures can be set exactly without real audio. LevelAccumulator is driven directly
 * with small arrays to pin down how seconds are cut across calls. The file tests work in temporary
 * folders and keep two results apart throughout: an empty list is a valid answer, an empty
 * optional means that no levels could be had.
 */
#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Audio/LevelAccumulator.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Support/Error.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vt;

namespace {

// Serves frames from memory, `block` at a time, failing after `failAfter` frames if set.
class MemoryDecoder : public AudioDecoding {
public:
    double rate = 48000;
    int channels = 1;
    std::vector<float> samples; // interleaved
    qint64 block = 1000;
    // Counted in frames, not samples. Reads stop exactly at this frame, and the next read after it
    // reports the failure.
    std::optional<qint64> failAfter;
    bool openable = true;
    // Mutable because open() is const; it lets a test see which format was asked for after the
    // call.
    mutable std::optional<Options> lastOptions;

    std::unique_ptr<AudioReader> open(const QString&, const Options& options) const override {
        lastOptions = options;
        if (!openable) return nullptr;
        return std::make_unique<Reader>(*this);
    }

private:
    // Refers to the decoder instead of copying its samples, so the decoder must outlive the reader
    // and keep its samples unchanged while one is in use.
    class Reader : public AudioReader {
    public:
        explicit Reader(const MemoryDecoder& d) : d_(d) {}
        double sampleRate() const override { return d_.rate; }
        int channels() const override { return d_.channels; }
        qint64 framesRead() const override { return pos_; }
        bool stoppedEarly() const override { return failed_; }
        qint64 read(float* out, qint64 maxFrames) override {
            const qint64 total = qint64(d_.samples.size()) / d_.channels;
            // At the end of the samples total - pos_ is 0, so the reader returns 0 for a normal
            // end and keeps -1 for a failure.
            qint64 n = std::min({maxFrames, d_.block, total - pos_});
            if (d_.failAfter) {
                if (pos_ >= *d_.failAfter) {
                    failed_ = true;
                    return -1;
                }
                // Shortens the block that would cross the failure point. With failAfter 3 and five
                // frames, the first read gives 3 frames and the second gives -1.
                n = std::min(n, *d_.failAfter - pos_);
            }
            std::copy_n(d_.samples.begin() + pos_ * d_.channels, n * d_.channels, out);
            pos_ += n;
            return n;
        }

    private:
        const MemoryDecoder& d_;
        qint64 pos_ = 0;
        bool failed_ = false;
    };
};

// Builds only the URL; no audio file is created, since the sidecar calls need just the chunk's
// path to find theirs.
QUrl chunkIn(const QTemporaryDir& dir, const char* name = "chunk-1000.m4a") {
    return QUrl::fromLocalFile(dir.path() + "/" + name);
}

} // namespace

TEST(LevelSidecar, EncodesLittleEndianFloatsWithoutHeader) {
    const QList<float> levels{0.0f, 1.0f, 0.5f, 0.000316f};
    const QByteArray bytes = LevelSidecar::encode(levels);
    ASSERT_EQ(bytes.size(), 16);
    // 1.0f is 0x3f800000, so its low byte comes first as 0000803f. Only the first three values are
    // compared as hex; the fourth is covered by the round trip below.
    EXPECT_EQ(bytes.left(12).toHex(), QByteArray("000000000000803f0000003f"));
    EXPECT_EQ(LevelSidecar::decode(bytes), levels);
    EXPECT_EQ(LevelSidecar::decode({}), QList<float>{});
    // Four bytes make one level, so a size that is no multiple of 4 cannot be decoded. 243 is 60
    // levels and 3 stray bytes.
    for (int bad : {1, 2, 3, 5, 243}) EXPECT_FALSE(LevelSidecar::decode(QByteArray(bad, '\0'))) << bad;
    // Values outside 0 … 1 make the whole file unreadable (its levels are read anew).
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.25f, 1.0001f, 1e30f})
        EXPECT_FALSE(LevelSidecar::decode(LevelSidecar::encode({0.5f, bad, 0.25f}))) << bad;
}

TEST(LevelSidecar, WritesReadsAndRemovesBesideTheChunk) {
    QTemporaryDir dir;
    const QUrl chunk = chunkIn(dir);
    EXPECT_FALSE(LevelSidecar::read(chunk)); // missing

    const QList<float> levels{0.25f, 0.75f, 1.0f};
    LevelSidecar::write(levels, chunk);
    EXPECT_EQ(LevelSidecar::read(chunk), levels);
    // Written whole, with no temporary file left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chunk-1000.lvl"});

    LevelSidecar::write({}, chunk); // an empty sidecar is valid and holds no values
    EXPECT_EQ(LevelSidecar::read(chunk), QList<float>{});

    LevelSidecar::remove(chunk);
    EXPECT_FALSE(QFile::exists(dir.path() + "/chunk-1000.lvl"));
    LevelSidecar::remove(chunk); // missing: ignored
}

TEST(LevelSidecar, RejectsWronglySizedFiles) {
    QTemporaryDir dir;
    const QUrl chunk = chunkIn(dir);
    test::writeFile(dir.path() + "/chunk-1000.lvl", QByteArray(243, '\x01'));
    EXPECT_FALSE(LevelSidecar::read(chunk));
    test::writeFile(dir.path() + "/chunk-1000.lvl", QByteArray(240, '\0'));
    // 240 bytes are 60 floats of 4 bytes each, and zero bytes read as 0.0, which is inside the
    // allowed range.
    EXPECT_EQ(LevelSidecar::read(chunk)->size(), 60);
}

TEST(LevelSidecar, WriteFailsIntoAMissingFolder) {
    QTemporaryDir dir;
    const QUrl chunk = QUrl::fromLocalFile(dir.path() + "/gone/chunk-1.m4a");
    EXPECT_THROW(LevelSidecar::write({0.5f}, chunk), Error);
}

TEST(LevelAccumulator, GathersPeaksPerSecondAcrossCalls) {
    LevelAccumulator acc(4.4); // rounds to 4 frames per second
    EXPECT_EQ(acc.framesPerSecond, 4);
    const float a[] = {0.1f, -0.5f, 0.2f};
    const float b[] = {0.3f, -2.0f, 0.0f, 0.0f, 0.0f, 0.7f};
    acc.add(a, 3);
    acc.add(b, 6);
    // At 4 frames per second the first second takes all of a and the first value of b, peak 0.5.
    // The next four hold -2.0, whose magnitude is capped. The 0.7 is left in an unfinished second,
    // which only finish() hands out.
    EXPECT_EQ(acc.peaks, (QList<float>{0.5f, 1.0f})); // capped at 1.0
    EXPECT_EQ(acc.finish(), (QList<float>{0.5f, 1.0f, 0.7f}));
    EXPECT_TRUE(acc.peaks.isEmpty());
    // finish() also resets the running state, so a second call has neither whole seconds nor a
    // leftover to give.
    EXPECT_EQ(acc.finish(), QList<float>{});

    // A stride picks one channel out of interleaved frames.
    LevelAccumulator stereo(2);
    const float frames[] = {0.1f, 0.9f, -0.3f, 0.9f, 0.2f, 0.9f};
    // The count is in floats, not frames: 6 floats with stride 2 are three frames, 0.1, -0.3 and
    // 0.2. Two frames fill the first second and the last one starts another.
    stereo.add(frames, 6, 2);
    EXPECT_EQ(stereo.finish(), (QList<float>{0.3f, 0.2f}));

    // Nothing happens for a bad stride or an empty run.
    LevelAccumulator idle(0.2); // at least one frame per second
    EXPECT_EQ(idle.framesPerSecond, 1);
    idle.add(frames, 6, 0);
    idle.add(nullptr, 6, 1);
    idle.add(frames, 0, 1);
    EXPECT_EQ(idle.finish(), QList<float>{});
    EXPECT_EQ(LevelAccumulator(47999.5).framesPerSecond, 48000); // halves away from zero
}

TEST(LevelSidecar, ComputeGivesOneValuePerStartedSecond) {
    MemoryDecoder decoder;
    // 48000 is no multiple of 8192, so blocks straddle the second boundaries and a peak must still
    // land in its own second.
    decoder.block = 8192;
    // 2880001 is 60 × 48000 + 1, which makes 60 full seconds and a 61st holding a single frame.
    decoder.samples.assign(2880001, 0.0f);
    decoder.samples[10] = -0.25f;
    decoder.samples[48000 * 5 + 3] = 3.0f;     // capped at 1.0
    decoder.samples.back() = 0.125f;           // the last second holds one frame
    const auto levels = LevelSidecar::compute(QUrl::fromLocalFile("/x.m4a"), decoder);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 61);
    EXPECT_EQ((*levels)[0], 0.25f);
    EXPECT_EQ((*levels)[5], 1.0f);
    EXPECT_EQ((*levels)[59], 0.0f);
    EXPECT_EQ((*levels)[60], 0.125f);
    // It asks for the file's own rate and channels.
    ASSERT_TRUE(decoder.lastOptions);
    EXPECT_EQ(decoder.lastOptions->format, AudioDecoding::Format::Native);
}

TEST(LevelSidecar, ComputeTakesThePeakOverChannelsAtTheFilesRate) {
    MemoryDecoder decoder;
    // Three frames of two channels make a second, so the first six floats give 0.4, from the right
    // channel's -0.4, and the last pair gives 0.9.
    decoder.rate = 3;
    decoder.channels = 2;
    decoder.samples = {0.1f, -0.4f, 0.2f, 0.0f, 0.0f, 0.3f, /* second 2 */ 0.9f, 0.1f};
    EXPECT_EQ(LevelSidecar::compute(QUrl::fromLocalFile("/x.wav"), decoder), (QList<float>{0.4f, 0.9f}));
}

TEST(LevelSidecar, ComputeFailuresAndPartialReads) {
    MemoryDecoder decoder;
    decoder.rate = 2;
    decoder.samples = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};

    // At 2 frames per second the three frames read are 0.1, 0.2 and 0.3. The third starts a second
    // of its own, which is kept although it is not full.
    decoder.failAfter = 3; // keeps what was read before the failure
    EXPECT_EQ(LevelSidecar::compute(QUrl::fromLocalFile("/x"), decoder), (QList<float>{0.2f, 0.3f}));

    decoder.failAfter.reset();
    decoder.samples.clear(); // an empty file gives an empty list, not a failure
    EXPECT_EQ(LevelSidecar::compute(QUrl::fromLocalFile("/x"), decoder), QList<float>{});

    // The samples are still empty, which gave an empty list a moment ago, so the rate alone turns
    // the result into a failure.
    decoder.rate = 0;
    EXPECT_FALSE(LevelSidecar::compute(QUrl::fromLocalFile("/x"), decoder));
    decoder.rate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(LevelSidecar::compute(QUrl::fromLocalFile("/x"), decoder));
    // A usable rate is restored first, so that the null reader is the only cause left for the
    // failure.
    decoder.rate = 48000;
    decoder.openable = false;
    EXPECT_FALSE(LevelSidecar::compute(QUrl::fromLocalFile("/x"), decoder));
}
