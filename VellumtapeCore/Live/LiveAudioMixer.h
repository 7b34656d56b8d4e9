#pragma once

#include "VellumtapeCore/Live/LiveResampler.h"
#include "VellumtapeCore/Recorder/AudioBuffer.h"
#include "VellumtapeCore/Support/SerialQueue.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace vt {

// Sums the microphone and the system stream of a manual recording into the one stream
// the realtime speech service takes: every 0.25 s the oldest samples each stream
// delivered, up to a quarter second, are added up, clamped to [-1, 1] and resampled to
// 16 kHz mono signed 16-bit little-endian PCM, and the bytes go to `onFrame`. A tick
// when neither stream delivered anything emits nothing: the frames carry only audio the
// recording was given, so their running length is the recording's own time. Keeps at
// most 2 s per stream and nothing on disk. All its work runs on its own serial queue
// "vellumtape.live-mixer".
class LiveAudioMixer {
public:
    static constexpr int inputSampleRate = 48000;
    static constexpr int tickMs = 250;
    static constexpr qint64 samplesPerFrame = qint64(inputSampleRate * 0.25);
    static constexpr qint64 streamCap = qint64(inputSampleRate * 2.0);
    static constexpr qint64 outputCapacity = qint64(16000.0 / inputSampleRate * samplesPerFrame) + 32;

    // None when the resampler cannot be made.
    static std::unique_ptr<LiveAudioMixer> make(const LiveResamplerFactory& factory);
    ~LiveAudioMixer();
    LiveAudioMixer(const LiveAudioMixer&) = delete;
    LiveAudioMixer& operator=(const LiveAudioMixer&) = delete;

    // Set before start(); called on the mixer's queue with the bytes of one frame.
    std::function<void(const QByteArray&)> onFrame;

    // Empties both streams and emits what they delivered every 0.25 s from now on.
    void start();
    // Any thread; copies the samples and hands them to the queue. "mic" goes to the
    // microphone stream, every other name to the system stream.
    void push(const AudioBuffer& buffer, const QString& stream);
    // Samples with a stride (every `stride`-th float), as a capture buffer may hold them.
    void push(const float* samples, qint64 frames, qint64 stride, const QString& stream);
    // Waits for a tick in progress, then stops the ticks and empties both streams: no
    // frame is emitted after it returns. Not on the mixer's own queue.
    void stop();
    // One tick's work at once, waited for: for measuring the mixer without its clock.
    void emitNow();

private:
    struct Shared;
    explicit LiveAudioMixer(std::unique_ptr<LiveResampler> resampler);
    static void schedule(const std::shared_ptr<Shared>& shared, quint64 generation);
    static void emitFrame(Shared& shared);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace vt
