#pragma once

#include "VellumtapeCore/Recorder/CaptureBackend.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vt {

class PulseContext;

// One capture stream of the sound server, on the context's loop: its device's audio taken
// as 16-bit mono at no more than `deliveredRateLimit`, handed over as floats with the boot
// clock before which it was not heard, from the server's own timing. A server that goes
// silent while this program runs is one that stalled: what it delivers when it runs again
// is marked as heard after that. A stream moved, suspended or ended (also by the server
// dying) is reported to its owner, and so is a change of its endpoint's default device.
class PulseCaptureStream final : public CaptureStream {
public:
    // The highest rate a stream is taken at (see the queue's length in the source).
    static constexpr uint32_t deliveredRateLimit = 32000;

    PulseCaptureStream(std::shared_ptr<PulseContext> context, CaptureBackend::Endpoint endpoint, QString device,
                       CaptureFormat format, CaptureBackend::Callbacks callbacks);
    ~PulseCaptureStream() override;

    CaptureFormat format() const override { return format_; }
    void start() override;
    void stop() override;
    bool isRunning() const override { return running_.load(); }

    CaptureBackend::Endpoint endpoint() const { return endpoint_; }

    // On the loop's thread, lock held.
    void notify(CaptureChange change) {
        if (callbacks_.onChange) callbacks_.onChange(change);
    }

private:
    static void onState(pa_stream* s, void* u);
    static void onRead(pa_stream* s, size_t, void* u);
    const float* toFloat(const char* data, qint64 frames);
    void askTiming(pa_stream* s, double now, double sinceRead);
    static void onTiming(pa_stream* s, int success, void* u);
    void armWatch();
    void onWatch();
    static void onMoved(pa_stream*, void* u);
    static void onSuspended(pa_stream* s, void* u);

    std::shared_ptr<PulseContext> context_;
    CaptureBackend::Endpoint endpoint_;
    QString device_;
    CaptureFormat format_;
    pa_sample_spec spec_{PA_SAMPLE_S16NE, uint32_t(format_.sampleRate), uint8_t(format_.channels)};
    std::vector<float> floats_; // on the loop's thread only
    CaptureBackend::Callbacks callbacks_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> running_{false};
    // The server's timing (on the loop's thread only): the bytes read so far, the boot clock
    // before which nothing read from here on was heard, and an answer whose queue end is
    // still ahead of what was read.
    struct Answer {
        qint64 writeIndex = 0;
        double heardAfter = 0;
    };
    qint64 readIndex_ = 0;
    double heardAfter_ = 0;
    std::optional<Answer> answer_;
    pa_operation* asking_ = nullptr; // the question on its way
    double askedAt_ = 0;
    // The watch (on the loop's thread only): the boot clock of the last delivery, since when
    // this program has run without a stop, when the next look is due, and whether the server
    // went silent on a running program.
    pa_time_event* watch_ = nullptr;
    double lastReadAt_ = 0;
    double runningSince_ = 0;
    double watchDue_ = 0;
    bool starved_ = false;
};

} // namespace vt
