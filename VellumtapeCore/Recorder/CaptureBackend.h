#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// An error of a recorder: domain "vellumtape", a numeric code and the Korean text the
// state shows (codes 1–3 for the microphone, the sound server's status for system audio).
class RecorderError : public CodedError<int> {
public:
    RecorderError(int code, QString message) : CodedError<int>(code, std::move(message)) {}
    static constexpr const char* domain = "vellumtape";
    // The whole text of every failure whose cause is the sound server itself (not running,
    // gone): no device is named or blamed then.
    static QString soundServerUnreachable() { return QStringLiteral("소리 서버에 연결할 수 없습니다"); }
};

// The format a capture delivers: interleaved 32-bit float samples.
struct CaptureFormat {
    double sampleRate = 0;
    int channels = 0;
};

// One delivery of raw captured audio, valid only during the callback.
struct RawAudio {
    const float* samples = nullptr; // interleaved, `frames` × `channels` values
    qint64 frames = 0;
    int channels = 0;
    double sampleRate = 0;
    // When the server's timing says so: the boot clock (seconds) before which none of this
    // audio was heard (it was not in the server's queue yet then); 0 where it says nothing.
    double heardAfter = 0;
};

// Why a running capture should be rebuilt.
enum class CaptureChange {
    defaultDeviceChanged, // the default source (microphone) or default sink (system) is another one now
    streamMoved,          // the server moved the stream to another device
    streamSuspended,      // the device was suspended under the stream
    streamLost,           // the stream or the whole server connection ended
};

// Converts raw captured audio to the chunk writers' format (48 kHz, mono, float).
// Keeps its resampling state across calls; used from one thread at a time.
class SampleConverter {
public:
    virtual ~SampleConverter() = default;
    // Converts `in` into at most `capacity` frames at `out`; returns the frames written,
    // or a negative number when the conversion failed.
    virtual qint64 convert(const RawAudio& in, float* out, qint64 capacity) = 0;
};

// One opened capture of a device. Made by `CaptureBackend::open`, started once.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // The format the device delivers (a sample rate ≤ 0 means the device gave none).
    virtual CaptureFormat format() const = 0;
    // Begins delivery; throws RecorderError when the device refuses.
    virtual void start() = 0;
    // Ends delivery: once it returns, no callback of this stream runs any more.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

// The sound server as the recorders see it. The program's is PulseAudio (Platform);
// tests hand the recorders a fake.
class CaptureBackend {
public:
    enum class Endpoint {
        microphone,   // the default source, never a monitor
        systemOutput, // the monitor of the default sink
    };
    struct Callbacks {
        // Raw audio, on the server's delivery thread; must not block.
        std::function<void(const RawAudio&)> onAudio;
        // The capture should be rebuilt; on the server's thread, may come more than once.
        std::function<void(CaptureChange)> onChange;
    };

    virtual ~CaptureBackend() = default;

    // Why the default input cannot be recorded now, or nothing when it can (reads only):
    // a sentence the user reads, RecorderError::soundServerUnreachable() when the server
    // cannot be reached.
    virtual std::optional<QString> unusableInputReason() = 0;
    // Whether the server lets this user record at all (asks nobody on this platform).
    virtual bool microphoneAccess() = 0;
    // Opens the endpoint's current device without starting it; throws RecorderError.
    virtual std::unique_ptr<CaptureStream> open(Endpoint endpoint, Callbacks callbacks) = 0;
    // `answered` is called, on the server's thread (it must not block), each time the server
    // answers again after a call gave up on it for not answering: a start that failed on it
    // can be tried again at once. Held weakly: called only while its owner keeps it.
    virtual void watchAnswers(std::weak_ptr<const std::function<void()>> answered) { (void)answered; }
    // Whether the server answers now: it is asked, waited for at most as long as any call
    // waits for it (a server already known not to answer is not asked). When it does not,
    // the watchers hear of it once it answers again.
    virtual bool answers() { return true; }
    // A converter from `from` to 48 kHz mono float, or null when none can be made.
    virtual std::unique_ptr<SampleConverter> makeConverter(const CaptureFormat& from) = 0;
};

} // namespace vt
