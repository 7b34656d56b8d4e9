#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

namespace vt {

// The one audio format every chunk writer accepts and every recorder converts to:
// 32-bit float samples, deinterleaved, 48,000 Hz, one channel.
struct AudioFormat {
    double sampleRate = 48000.0;
    int channelCount = 1;

    bool operator==(const AudioFormat&) const = default;
};

// One buffer of audio in the writers' format. Immutable once made and cheap to copy
// (the samples are shared), so a router can hand the same buffer to several writers
// and a writer can keep it until its queue has encoded it.
class AudioBuffer {
public:
    AudioBuffer() = default;
    explicit AudioBuffer(std::vector<float> samples)
        : samples_(std::make_shared<const std::vector<float>>(std::move(samples))) {}
    AudioBuffer(const float* samples, qint64 frames)
        : AudioBuffer(std::vector<float>(samples, samples + std::max<qint64>(frames, 0))) {}

    // The samples of the first (only) channel, `frameCount()` of them; null when empty.
    const float* samples() const { return samples_ && !samples_->empty() ? samples_->data() : nullptr; }
    qint64 frameCount() const { return samples_ ? static_cast<qint64>(samples_->size()) : 0; }
    bool isEmpty() const { return frameCount() == 0; }

private:
    std::shared_ptr<const std::vector<float>> samples_;
};

} // namespace vt
