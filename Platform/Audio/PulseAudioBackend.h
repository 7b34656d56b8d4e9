#pragma once

#include "VellumtapeCore/Recorder/CaptureBackend.h"

#include <QString>

#include <memory>

namespace vt {

class PulseContext;

// The sound server reached through libpulse's asynchronous API on one threaded main
// loop that every capture of the process shares (PipeWire serves the same API). The
// microphone is the default source (a monitor never counts as one); the system stream
// is the monitor of the default sink, fixed to that device so it cannot silently move.
// Server events are watched: a change of the default source or sink, a stream moved,
// suspended or ended (also by the server dying) is reported to that stream's owner.
// A lost server connection is made anew by the next open. A server that does not answer
// within a second (stopped, stuck) is not waited for again: every call fails at once with
// "소리 서버가 응답하지 않습니다" until its answer comes, which the watchers hear of.
class PulseAudioBackend final : public CaptureBackend {
public:
    // `server` is a libpulse server string ("unix:/path/native"); empty uses libpulse's
    // own choice ($PULSE_SERVER, then the user's runtime folder). Never spawns a server.
    explicit PulseAudioBackend(QString server = {});
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

    std::optional<QString> unusableInputReason() override;
    bool microphoneAccess() override;
    std::unique_ptr<CaptureStream> open(Endpoint endpoint, Callbacks callbacks) override;
    void watchAnswers(std::weak_ptr<const std::function<void()>> answered) override;
    bool answers() override;
    std::unique_ptr<SampleConverter> makeConverter(const CaptureFormat& from) override;

private:
    std::shared_ptr<PulseContext> d_;
};

} // namespace vt
