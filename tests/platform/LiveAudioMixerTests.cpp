#include "Platform/Audio/SwrLiveResampler.h"
#include "VellumtapeCore/Live/LiveAudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <vector>

using namespace vt;

namespace {

// Collects the mixer's frames (on its queue) and lets the test wait for a number of them.
struct FrameSink {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::vector<qint16>> frames;

    std::function<void(const QByteArray&)> callback() {
        return [this](const QByteArray& bytes) {
            std::vector<qint16> samples(static_cast<size_t>(bytes.size() / 2));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = qint16(quint16(quint8(bytes[qsizetype(2 * i)])) | quint16(quint8(bytes[qsizetype(2 * i + 1)])) << 8);
            std::lock_guard lock(mutex);
            frames.push_back(std::move(samples));
            cv.notify_all();
        };
    }
    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return frames.size() >= count; });
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

std::vector<float> sine(double frequency, double amplitude, int samples, int rate = 48000) {
    std::vector<float> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) out[size_t(i)] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
    return out;
}

// The strongest of the candidate frequencies (Goertzel power) in 16 kHz samples.
double power(const std::vector<qint16>& x, double frequency) {
    const double w = 2 * std::numbers::pi * frequency / 16000, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (qint16 v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

} // namespace

TEST(LiveAudioMixer, SumsBothStreamsIntoClampedSixteenKilohertzFramesEveryQuarterSecond) {
    auto mixer = LiveAudioMixer::make(&SwrLiveResampler::make);
    ASSERT_TRUE(mixer);
    FrameSink sink;
    mixer->onFrame = sink.callback();
    mixer->start();
    // 2 s of a 1 kHz sine on both streams, in capture-sized buffers; the second second at
    // full scale, so the sum must clamp.
    for (int part = 0; part < 2; ++part) {
        const std::vector<float> tone = sine(1000, part == 0 ? 0.25 : 1.0, 48000);
        for (int at = 0; at < 48000; at += 480) {
            mixer->push(AudioBuffer(tone.data() + at, 480), QStringLiteral("mic"));
            mixer->push(AudioBuffer(tone.data() + at, 480), QStringLiteral("sys"));
        }
    }
    ASSERT_TRUE(sink.waitFor(8));
    mixer->stop();
    const size_t stoppedAt = sink.count();
    for (size_t i = 0; i < 8; ++i) {
        const auto& f = sink.frames[i];
        EXPECT_NEAR(double(f.size()), 4000, 40) << "frame " << i;
        if (i == 0) continue; // the resampler's delay line fills in the first frame
        const std::vector<qint16> body(f.begin() + 100, f.end() - 100);
        EXPECT_GT(power(body, 1000), 50 * power(body, 2500)) << "1 kHz survives, frame " << i;
        const auto [lo, hi] = std::minmax_element(body.begin(), body.end());
        if (i < 4) {
            EXPECT_NEAR(*hi, 0.5 * 32767, 0.05 * 32767) << "two quarter-scale streams add up";
        } else if (i > 4) {
            EXPECT_GE(*hi, 32000) << "full-scale sums clamp at the top";
            EXPECT_LE(*lo, -32000);
        }
    }
    mixer->push(AudioBuffer(sine(1000, 1, 4800)), QStringLiteral("mic"));
    EXPECT_EQ(sink.count(), stoppedAt) << "no frame once stop() returned";
}

// The frames follow the audio the recording delivers: a tick without audio (the recording
// paused, the sound server gone, nothing written to disk) sends nothing, and a frame is as
// long as what arrived, so the frames' running length is recorded time.
TEST(LiveAudioMixer, SendsNothingWhileNoAudioArrivesAndOnlyWhatArrivedAfterwards) {
    auto mixer = LiveAudioMixer::make(&SwrLiveResampler::make);
    FrameSink sink;
    mixer->onFrame = sink.callback();
    mixer->push(AudioBuffer(sine(1000, 1, 4800)), QStringLiteral("mic")); // dropped by start()
    mixer->start();
    mixer->emitNow();
    mixer->emitNow();
    EXPECT_EQ(sink.count(), 0u) << "no audio, no frame";

    mixer->push(AudioBuffer(sine(440, 0.5, 4800)), QStringLiteral("mic")); // 0.1 s
    mixer->push(AudioBuffer(sine(440, 0.5, 2400)), QStringLiteral("sys")); // 0.05 s
    ASSERT_TRUE(sink.waitFor(1));
    mixer->emitNow(); // whatever a tick left, then nothing
    mixer->emitNow();
    mixer->stop();
    size_t samples = 0;
    for (const auto& f : sink.frames) samples += f.size();
    EXPECT_LE(sink.count(), 2u);
    EXPECT_GE(samples, 1500u) << "0.1 s at 16 kHz (less the resampler's delay): the longer stream's length";
    EXPECT_LE(samples, 1600u);
}

TEST(LiveAudioMixer, KeepsTheNewestTwoSecondsOfAStreamAndReadsStridedBuffers) {
    struct Counting : LiveResampler {
        qint64 convert(const float* in, qint64 count, qint16* out, qint64 capacity) override {
            qint64 n = 0;
            for (qint64 i = 0; i < count && n < capacity; i += 3) out[n++] = qint16(std::lround(in[i] * 1000));
            return n;
        }
    };
    auto mixer = LiveAudioMixer::make([] { return std::make_unique<Counting>(); });
    FrameSink sink;
    mixer->onFrame = sink.callback();
    mixer->start();
    // 3 s at once: values 1 (the oldest second, dropped) then 2, taken from every second float.
    std::vector<float> strided(static_cast<size_t>(2 * 3 * 48000));
    for (size_t i = 0; i < strided.size(); i += 2) strided[i] = i / 2 < 48000 ? 0.001f : 0.002f;
    mixer->push(strided.data(), 3 * 48000, 2, QStringLiteral("other"));
    ASSERT_TRUE(sink.waitFor(8));
    mixer->emitNow(); // drained: nothing more to send
    mixer->stop();
    ASSERT_EQ(sink.count(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(sink.frames[i].front(), 2) << "frame " << i;
}
