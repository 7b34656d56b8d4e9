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
//
// It may carry what the sound server's own timing says of when it was heard: a reading
// of the boot clock (seconds, this boot) before which none of it was heard, because it
// was not yet in the server's queue then. 0 where the server says nothing.
class AudioBuffer {
public:
    AudioBuffer() = default;
    explicit AudioBuffer(std::vector<float> samples, double heardAfter = 0)
        : samples_(std::make_shared<const std::vector<float>>(std::move(samples))), heardAfter_(heardAfter) {}
    AudioBuffer(const float* samples, qint64 frames, double heardAfter = 0)
        : AudioBuffer(std::vector<float>(samples, samples + std::max<qint64>(frames, 0)), heardAfter) {}

    // The samples of the first (only) channel, `frameCount()` of them; null when empty.
    const float* samples() const { return samples_ && !samples_->empty() ? samples_->data() : nullptr; }
    qint64 frameCount() const { return samples_ ? static_cast<qint64>(samples_->size()) : 0; }
    bool isEmpty() const { return frameCount() == 0; }
    // The boot clock before which none of this audio was heard, as the server tells; 0: not told.
    double heardAfter() const { return heardAfter_; }

private:
    std::shared_ptr<const std::vector<float>> samples_;
    double heardAfter_ = 0;
};

} // namespace vt
