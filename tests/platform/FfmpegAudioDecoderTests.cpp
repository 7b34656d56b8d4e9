#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vt;

namespace {

// Audio files made by the ffmpeg command line from its test-signal sources.
class DecoderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) GTEST_SKIP() << "no ffmpeg";
    }

    QString make(const QString& name, const QStringList& args) {
        const QString path = dir.path() + "/" + name;
        QProcess p;
        QStringList all{"-hide_banner", "-loglevel", "error", "-y"};
        all << args << path;
        p.start(QStringLiteral("ffmpeg"), all);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return path;
    }

    // A 48 kHz mono AAC chunk like the recorder's: a 440 Hz tone at amplitude 1/8.
    QString aacTone(double seconds, const QString& name = QStringLiteral("tone.m4a"),
                    const QStringList& extra = {}) {
        QStringList args{"-f", "lavfi", "-i",
                         QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
                         "-ac", "1", "-c:a", "aac", "-b:a", "64k"};
        return make(name, args + extra);
    }

    QTemporaryDir dir;
    const FfmpegAudioDecoder& decoder = test::ffmpegDecoder();
};

float peakOf(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    float peak = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

} // namespace

TEST_F(DecoderFiles, DecodesAacToFloatFramesToTheEnd) {
    const QString path = aacTone(3.5);
    const auto audio = decoder.decode(path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channels, 1);
    EXPECT_FALSE(audio->stoppedEarly);
    // The encoder delay is trimmed; at most one frame of padding remains.
    EXPECT_GE(audio->framesRead, 168000);
    EXPECT_LE(audio->framesRead, 168000 + 1024);
    EXPECT_EQ(qint64(audio->samples.size()), audio->framesRead);
    EXPECT_NEAR(peakOf(audio->samples, 4800, 160000), 0.125f, 0.01f);
}

TEST_F(DecoderFiles, ComputeGivesOneLevelPerStartedSecond) {
    const QString path = aacTone(3.5);
    const auto levels = LevelSidecar::compute(QUrl::fromLocalFile(path), decoder);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 4);
    for (const float v : *levels) EXPECT_NEAR(v, 0.125f, 0.01f);

    const QString silent = make("silence.m4a", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "2",
                                                "-c:a", "aac", "-b:a", "64k"});
    const auto quiet = LevelSidecar::compute(QUrl::fromLocalFile(silent), decoder);
    ASSERT_TRUE(quiet);
    const auto decoded = decoder.decode(silent);
    ASSERT_TRUE(decoded);
    EXPECT_GE(decoded->framesRead, 96000);
    // Every started second has its value, the encoder's padding included.
    EXPECT_EQ(quiet->size(), (decoded->framesRead + 47999) / 48000);
    for (const float v : *quiet) EXPECT_LT(v, 0.000316f);
}

TEST_F(DecoderFiles, AWindowMatchesTheSameStretchOfAWholeDecode) {
    const QString path = make("sweep.m4a", {"-f", "lavfi", "-i",
                                            "aevalsrc=0.5*sin(2*PI*(200+300*t)*t):s=48000:d=6", "-ac", "1",
                                            "-c:a", "aac", "-b:a", "64k"});
    const auto whole = decoder.decode(path);
    ASSERT_TRUE(whole);
    struct Case {
        double start, duration;
    };
    for (const Case c : {Case{0.25, 1.0}, Case{2.0, 1.5}, Case{4.7, 0.3}}) {
        SCOPED_TRACE(c.start);
        AudioDecoding::Options window;
        window.start = c.start;
        window.duration = c.duration;
        const auto part = decoder.decode(path, window);
        ASSERT_TRUE(part);
        EXPECT_FALSE(part->stoppedEarly);
        ASSERT_EQ(part->framesRead, std::llround(c.duration * 48000));
        const auto first = size_t(std::llround(c.start * 48000));
        float worst = 0;
        for (size_t i = 0; i < part->samples.size(); ++i)
            worst = std::max(worst, std::fabs(part->samples[i] - whole->samples[first + i]));
        EXPECT_LT(worst, 1e-4f);
    }
    // A window running past the end gives what is there and is not a failure.
    AudioDecoding::Options tail;
    tail.start = 5.5;
    tail.duration = 3;
    const auto end = decoder.decode(path, tail);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->stoppedEarly);
    EXPECT_EQ(end->framesRead, whole->framesRead - 5.5 * 48000);
}

TEST_F(DecoderFiles, NativeFormatKeepsRateAndChannelsAndMonoMixesDown) {
    const QString path = make("stereo.m4a", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=2",
                                             "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "2",
                                             "-filter_complex", "[0][1]amerge=inputs=2[a]", "-map", "[a]",
                                             "-c:a", "aac", "-b:a", "96k"});
    AudioDecoding::Options native;
    native.format = AudioDecoding::Format::Native;
    const auto stereo = decoder.decode(path, native);
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->sampleRate, 44100);
    EXPECT_EQ(stereo->channels, 2);
    EXPECT_NEAR(double(stereo->framesRead), 88200, 1024);
    // Left holds the tone, right is silent.
    float left = 0, right = 0;
    for (qint64 f = 4410; f < 80000; ++f) {
        left = std::max(left, std::fabs(stereo->samples[size_t(2 * f)]));
        right = std::max(right, std::fabs(stereo->samples[size_t(2 * f + 1)]));
    }
    EXPECT_NEAR(left, 0.125f, 0.01f);
    EXPECT_LT(right, 0.001f);
    // Levels are per second of the file's own rate and take the louder channel.
    const auto levels = LevelSidecar::compute(QUrl::fromLocalFile(path), decoder);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), (stereo->framesRead + 44099) / 44100);
    for (qsizetype second = 0; second < levels->size(); ++second) {
        const auto from = size_t(second * 44100 * 2);
        EXPECT_EQ((*levels)[second], std::min(1.0f, peakOf(stereo->samples, from, from + 44100 * 2))) << second;
    }

    const auto mono = decoder.decode(path);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->sampleRate, 48000);
    EXPECT_EQ(mono->channels, 1);
    EXPECT_NEAR(double(mono->framesRead), 96000, 1200);
    EXPECT_GT(peakOf(mono->samples, 4800, 90000), 0.03f);
}

TEST_F(DecoderFiles, DamagedFiles) {
    // Cut off before its index was written (a recorder killed mid-chunk): cannot be opened.
    const QString plain = aacTone(3);
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    const qsizetype moov = bytes.indexOf("moov");
    ASSERT_GT(moov, bytes.size() / 2); // the index sits at the end
    f.resize(moov - 4);
    f.close();
    EXPECT_EQ(decoder.open(plain), nullptr);
    EXPECT_FALSE(LevelSidecar::compute(QUrl::fromLocalFile(plain), decoder));

    // Index first, audio cut in half: what is there decodes, and the reader says it stopped early.
    const QString fast = aacTone(4, "fast.m4a", {"-movflags", "+faststart"});
    QFile g(fast);
    ASSERT_TRUE(g.open(QIODevice::ReadWrite));
    g.resize(g.size() / 2);
    g.close();
    const auto half = decoder.decode(fast);
    ASSERT_TRUE(half);
    EXPECT_TRUE(half->stoppedEarly);
    EXPECT_GT(half->framesRead, 48000);
    EXPECT_LT(half->framesRead, 4 * 48000 - 24000);
    const auto levels = LevelSidecar::compute(QUrl::fromLocalFile(fast), decoder);
    ASSERT_TRUE(levels); // the levels of the part that was read
    EXPECT_EQ(levels->size(), (half->framesRead + 47999) / 48000);

    // Not audio at all, and no file.
    EXPECT_EQ(decoder.open(test::writeFile(dir.path() + "/text.m4a", "not audio at all")), nullptr);
    EXPECT_EQ(decoder.open(dir.path() + "/missing.m4a"), nullptr);
}

TEST(DecoderOnOurChunks, ComputeMatchesWhatTheChunkWriterWasFed) {
    // 2.5 s written by our own AAC writer: a loud second, a silent one, half a quiet one.
    QTemporaryDir dir;
    const QString path = dir.path() + "/chunk-1000.m4a";
    {
        AacFileWriter writer(path);
        std::vector<float> samples(120000, 0.0f);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double amplitude = i < 48000 ? 0.5 : (i < 96000 ? 0.0 : 0.25);
            samples[i] = float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 48000));
        }
        writer.write(samples.data(), qint64(samples.size()));
        writer.finish();
    }
    const auto& decoder = test::ffmpegDecoder();
    const auto audio = decoder.decode(path);
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->stoppedEarly);
    EXPECT_GE(audio->framesRead, 120000);
    EXPECT_LT(audio->framesRead, 144000);

    const auto levels = LevelSidecar::compute(QUrl::fromLocalFile(path), decoder);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->size(), 3); // one per started second
    // Each value is the peak of that second of the decoded audio ...
    for (qsizetype second = 0; second < 3; ++second) {
        const auto from = size_t(second * 48000);
        EXPECT_EQ((*levels)[second], peakOf(audio->samples, from, from + 48000)) << second;
    }
    // ... which follows what was fed, give or take the codec's ringing (FFmpeg's AAC
    // encoder overshoots a pure tone at this bit rate by up to about 0.4).
    EXPECT_GE((*levels)[0], 0.45f);
    EXPECT_LT((*levels)[1], 0.05f);
    EXPECT_GE((*levels)[2], 0.22f);
    EXPECT_LT((*levels)[2], (*levels)[0]);

    // A window in the middle of the loud second decodes like the whole file there.
    AudioDecoding::Options window;
    window.start = 0.6;
    window.duration = 0.2;
    const auto part = decoder.decode(path, window);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->framesRead, 9600);
    for (size_t i = 0; i < part->samples.size(); i += 997)
        EXPECT_NEAR(part->samples[i], audio->samples[28800 + i], 1e-4f) << i;
}

// An ADTS stream may change its channel count from one frame to the next (a mono stretch
// followed by a stereo one, as joined broadcast files do): the output keeps the format it
// announced at open, and each stretch is converted with its own layout.
TEST_F(DecoderFiles, AChannelCountChangingMidStreamKeepsTheAnnouncedFormat) {
    const QString monoPart = make("mono.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                               "-ac", "1", "-c:a", "aac", "-b:a", "64k", "-f", "adts"});
    const QString stereoPart = make("stereo.aac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                                   "-ac", "2", "-c:a", "aac", "-b:a", "96k", "-f", "adts"});
    for (const bool stereoFirst : {false, true}) {
        SCOPED_TRACE(stereoFirst ? "stereo, then mono" : "mono, then stereo");
        const QString joined = dir.filePath(stereoFirst ? "21.aac" : "12.aac");
        QFile out(joined);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        for (const QString& part : stereoFirst ? QStringList{stereoPart, monoPart} : QStringList{monoPart, stereoPart}) {
            QFile in(part);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            out.write(in.readAll());
        }
        out.close();

        AudioDecoding::Options native;
        native.format = AudioDecoding::Format::Native;
        const auto decoded = decoder.decode(joined, native);
        ASSERT_TRUE(decoded);
        const int channels = stereoFirst ? 2 : 1;
        EXPECT_EQ(decoded->channels, channels);
        EXPECT_EQ(qint64(decoded->samples.size()), decoded->framesRead * channels);
        EXPECT_NEAR(double(decoded->framesRead), 96000, 3000);
        // Both stretches carry the tone (the other stretch up- or mixed down to this layout).
        const size_t perSecond = size_t(48000 * channels);
        for (const size_t second : {size_t(0), size_t(1)}) {
            const float peak = peakOf(decoded->samples, perSecond * second + perSecond / 4, perSecond * second + perSecond * 3 / 4);
            EXPECT_GT(peak, 0.06f) << second;
            EXPECT_LT(peak, 0.2f) << second;
        }

        const auto mono = decoder.decode(joined);
        ASSERT_TRUE(mono);
        EXPECT_EQ(mono->channels, 1);
        EXPECT_NEAR(double(mono->framesRead), 96000, 3000);
        EXPECT_GT(peakOf(mono->samples, 60000, 90000), 0.06f);
    }
}
