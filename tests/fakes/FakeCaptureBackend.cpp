/*
 * Plays the part of a sound server: opening an endpoint hands out a stream built from a copy of
 * that endpoint's setup, and the test then drives this stream by endpoint. The backend keeps a
 * plain pointer to the newest stream of each endpoint, which the stream removes when it is
 * destroyed, so the backend must outlive its streams. The backend's mutex is taken before a
 * stream's deliveryMutex_, and callbacks run with the backend's mutex held, so they must not call
 * back into the backend on that thread.
 */
#include "tests/fakes/FakeCaptureBackend.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vt::test {

class FakeCaptureBackend::Stream : public CaptureStream {
public:
    Stream(FakeCaptureBackend& owner, Endpoint endpoint, EndpointSetup setup, Callbacks callbacks)
        : owner_(owner), endpoint_(endpoint), setup_(std::move(setup)), callbacks_(std::move(callbacks)) {}
    ~Stream() override {
        std::lock_guard lock(owner_.mutex);
        // An older stream of the endpoint (a newer one replaced it) leaves no empty entry.
        const auto it = owner_.current_.find(endpoint_);
        if (it != owner_.current_.end() && it->second == this) owner_.current_.erase(it);
    }
    CaptureFormat format() const override { return setup_.format; }
    void start() override {
        std::lock_guard lock(owner_.mutex);
        // Counted before the error is thrown, so failed starts are in the count too.
        owner_.starts[endpoint_]++;
        if (setup_.startError) throw *setup_.startError;
        running_ = true;
    }
    void stop() override {
        // Waits for a delivery in progress, so once stop() has returned, deliver() calls no
        // onAudio until the next start().
        std::lock_guard lock(deliveryMutex_);
        running_ = false;
    }
    bool isRunning() const override { return running_; }

    bool deliver(qint64 frames, float value) {
        std::lock_guard lock(deliveryMutex_);
        if (!running_) return false;
        const int ch = std::max(1, setup_.format.channels);
        std::vector<float> samples(size_t(frames * ch), value);
        RawAudio raw{samples.data(), frames, ch, setup_.format.sampleRate};
        if (callbacks_.onAudio) callbacks_.onAudio(raw);
        return true;
    }
    void change(CaptureChange c) {
        if (callbacks_.onChange) callbacks_.onChange(c);
    }
    void lose() {
        {
            std::lock_guard lock(deliveryMutex_);
            running_ = false;
        }
        // Reported after deliveryMutex_ is released, so the callback may call stop() on this
        // stream without locking up.
        change(CaptureChange::streamLost);
    }

private:
    FakeCaptureBackend& owner_;
    Endpoint endpoint_;
    EndpointSetup setup_;
    Callbacks callbacks_;
    std::mutex deliveryMutex_;
    std::atomic<bool> running_{false};
};

namespace {
// 48 kHz mono passes through; anything else is resampled by picking the nearest frame of
// the first channel (good enough for counting frames).
class FakeConverter : public SampleConverter {
public:
    qint64 convert(const RawAudio& in, float* out, qint64 capacity) override {
        // 441 frames at 44100 Hz give 480, and output frame 100 takes input frame 91. No fraction
        // carries over between calls, and frames beyond capacity are dropped.
        const qint64 n = std::min<qint64>(capacity, qint64(double(in.frames) * 48000.0 / in.sampleRate));
        for (qint64 i = 0; i < n; ++i) {
            const qint64 src = std::min<qint64>(in.frames - 1, qint64(double(i) * in.sampleRate / 48000.0));
            out[i] = in.samples[src * in.channels];
        }
        return n;
    }
};
} // namespace

std::unique_ptr<CaptureStream> FakeCaptureBackend::open(Endpoint endpoint, Callbacks callbacks) {
    std::lock_guard lock(mutex);
    opens[endpoint]++;
    const EndpointSetup s = setup[endpoint];
    if (s.openError) throw *s.openError;
    auto stream = std::make_unique<Stream>(*this, endpoint, s, std::move(callbacks));
    // A reopened endpoint now drives the new stream; the older one may live on but gets no more
    // deliveries.
    current_[endpoint] = stream.get();
    return stream;
}

std::unique_ptr<SampleConverter> FakeCaptureBackend::makeConverter(const CaptureFormat& from) {
    std::lock_guard lock(mutex);
    // The negated test also refuses a NaN rate; convert() divides by the rate.
    if (converterFails || !(from.sampleRate > 0) || from.channels <= 0) return nullptr;
    return std::make_unique<FakeConverter>();
}

// Deliveries and changes run with the backend's lock held, so the stream cannot be
// destroyed by a restart on the audio-control queue while it is in use.
bool FakeCaptureBackend::deliver(Endpoint e, qint64 frames, float value) {
    std::lock_guard lock(mutex);
    auto it = current_.find(e);
    return it != current_.end() && it->second->deliver(frames, value);
}

bool FakeCaptureBackend::change(Endpoint e, CaptureChange c) {
    std::lock_guard lock(mutex);
    auto it = current_.find(e);
    if (it == current_.end()) return false;
    it->second->change(c);
    return true;
}

bool FakeCaptureBackend::lose(Endpoint e) {
    std::lock_guard lock(mutex);
    auto it = current_.find(e);
    if (it == current_.end()) return false;
    it->second->lose();
    return true;
}

bool FakeCaptureBackend::isRunning(Endpoint e) {
    std::lock_guard lock(mutex);
    auto it = current_.find(e);
    return it != current_.end() && it->second->isRunning();
}

} // namespace vt::test
