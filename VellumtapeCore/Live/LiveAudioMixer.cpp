#include "VellumtapeCore/Live/LiveAudioMixer.h"

#include <algorithm>
#include <chrono>

namespace vt {

struct LiveAudioMixer::Shared {
    // Everything below is touched only on the queue.
    std::unique_ptr<LiveResampler> resampler;
    std::vector<float> mic;
    std::vector<float> sys;
    std::vector<float> frame;
    std::vector<qint16> output;
    std::function<void(const QByteArray&)> onFrame;
    // Ticks carry the generation of the start that scheduled them; a stop or a new start
    // raises it, so older ticks find nothing to do.
    quint64 generation = 0;
    bool running = false;
    std::chrono::steady_clock::time_point startedAt;
    qint64 ticks = 0;
    // Valid while `running`: the mixer stops before its queue goes.
    SerialQueue* queue = nullptr;
};

namespace {

void appendCapped(std::vector<float>& pending, const std::vector<float>& samples) {
    pending.insert(pending.end(), samples.begin(), samples.end());
    if (qint64(pending.size()) > LiveAudioMixer::streamCap)
        pending.erase(pending.begin(), pending.end() - LiveAudioMixer::streamCap);
}

} // namespace

std::unique_ptr<LiveAudioMixer> LiveAudioMixer::make(const LiveResamplerFactory& factory) {
    std::unique_ptr<LiveResampler> resampler = factory ? factory() : nullptr;
    if (!resampler) return nullptr;
    return std::unique_ptr<LiveAudioMixer>(new LiveAudioMixer(std::move(resampler)));
}

LiveAudioMixer::LiveAudioMixer(std::unique_ptr<LiveResampler> resampler)
    : shared_(std::make_shared<Shared>()), queue_(std::make_unique<SerialQueue>(QStringLiteral("vellumtape.live-mixer"))) {
    shared_->resampler = std::move(resampler);
    shared_->frame.reserve(size_t(samplesPerFrame));
    shared_->output.resize(size_t(outputCapacity));
}

LiveAudioMixer::~LiveAudioMixer() {
    stop();
    queue_.reset();
}

void LiveAudioMixer::start() {
    queue_->async([shared = shared_, callback = onFrame, queue = queue_.get()] {
        shared->mic.clear();
        shared->sys.clear();
        shared->onFrame = callback;
        shared->queue = queue;
        shared->running = true;
        shared->startedAt = std::chrono::steady_clock::now();
        shared->ticks = 0;
        schedule(shared, ++shared->generation);
    });
}

// Ticks fall on start + n × 0.25 s, so a late tick does not push the later ones back.
void LiveAudioMixer::schedule(const std::shared_ptr<Shared>& shared, quint64 generation) {
    using namespace std::chrono;
    const auto due = shared->startedAt + milliseconds((shared->ticks + 1) * tickMs);
    const auto delay = duration_cast<milliseconds>(due - steady_clock::now()).count();
    std::weak_ptr<Shared> weak = shared;
    shared->queue->asyncAfter(int(std::max<qint64>(0, delay)), [weak, generation] {
        const std::shared_ptr<Shared> s = weak.lock();
        if (!s || !s->running || s->generation != generation) return;
        ++s->ticks;
        emitFrame(*s);
        schedule(s, generation);
    });
}

void LiveAudioMixer::push(const AudioBuffer& buffer, const QString& stream) {
    push(buffer.samples(), buffer.frameCount(), 1, stream);
}

void LiveAudioMixer::push(const float* samples, qint64 frames, qint64 stride, const QString& stream) {
    if (!samples || frames <= 0 || stride <= 0) return;
    std::vector<float> copy(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i) copy[size_t(i)] = samples[i * stride];
    const bool isMic = stream == QLatin1String("mic");
    queue_->async([shared = shared_, copy = std::move(copy), isMic] { appendCapped(isMic ? shared->mic : shared->sys, copy); });
}

void LiveAudioMixer::stop() {
    if (!queue_) return;
    queue_->sync([shared = shared_] {
        ++shared->generation;
        shared->running = false;
        shared->onFrame = nullptr;
        shared->mic.clear();
        shared->sys.clear();
    });
}

void LiveAudioMixer::emitNow() {
    queue_->sync([shared = shared_] { emitFrame(*shared); });
}

void LiveAudioMixer::emitFrame(Shared& shared) {
    // A frame holds what the streams delivered, up to a quarter second: while the recording
    // gets no audio (paused, the sound server gone, nothing written) nothing is sent, and
    // every frame's length is audio that was recorded.
    const auto k = std::min<size_t>(size_t(samplesPerFrame), shared.mic.size());
    const auto k2 = std::min<size_t>(size_t(samplesPerFrame), shared.sys.size());
    const size_t n = std::max(k, k2);
    if (n == 0) return;
    std::vector<float>& frame = shared.frame;
    frame.assign(n, 0.0f);
    std::copy_n(shared.mic.begin(), k, frame.begin());
    shared.mic.erase(shared.mic.begin(), shared.mic.begin() + qptrdiff(k));
    for (size_t i = 0; i < k2; ++i) frame[i] += shared.sys[i];
    shared.sys.erase(shared.sys.begin(), shared.sys.begin() + qptrdiff(k2));
    for (float& s : frame) s = std::clamp(s, -1.0f, 1.0f);
    const qint64 written =
        shared.resampler->convert(frame.data(), qint64(frame.size()), shared.output.data(), qint64(shared.output.size()));
    // A failed conversion loses this frame only.
    if (written <= 0 || !shared.onFrame) return;
    QByteArray bytes(qsizetype(written * 2), Qt::Uninitialized);
    for (qint64 i = 0; i < written; ++i) {
        const auto v = quint16(shared.output[size_t(i)]);
        bytes[qsizetype(2 * i)] = char(v & 0xff);
        bytes[qsizetype(2 * i + 1)] = char(v >> 8);
    }
    shared.onFrame(bytes);
}

} // namespace vt
