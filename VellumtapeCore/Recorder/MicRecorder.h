#pragma once

#include "VellumtapeCore/Recorder/RecorderBase.h"

namespace vt {

// Records the default source (never a monitor), converts every delivery to 48 kHz mono
// float and hands it to the "mic" router; reports the peak of every raw delivery. It
// rebuilds itself 0.5 s after a device change and retries with backoff while no usable
// input exists. A microphone that delivers only exact zeros for minutes is logged once.
class MicRecorder final : public RecorderBase {
public:
    enum Code { noFormat = 1, noConverter = 2, noDevice = 3, noSoundServer = 4 };

    static std::shared_ptr<MicRecorder> make(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend,
                                             RecorderTiming timing = {});

    void start() override;
    void stop() override;

    // The peak of the raw audio, told for every `levelSeconds` of it or more (whole
    // deliveries, about ten a second); of a run of exact silence only the first
    // `silentLevelsTold`. On the audio thread. Set before start().
    std::function<void(float)> onLevel;
    static constexpr double levelSeconds = 0.09;
    // Enough for a bar at full height to fall to nothing (each level lets it fall to 0.8 of
    // itself: 0.8^40 is below a thousandth, the −60 dB the meters start at).
    static constexpr int silentLevelsTold = 40;

    // Output frames reserved for a delivery of `frames` at `inputRate`.
    static quint32 outputCapacity(double inputRate, qint64 frames) { return RecorderBase::outputCapacity(inputRate, frames); }
    static float peak(const RawAudio& raw) { return RecorderBase::peak(raw); }

private:
    MicRecorder(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend, RecorderTiming timing);

    struct MicTap;
    void scheduleRetry(const QString& reason);
    void restartFailed(const QString& description) override;
    void convertAndWrite(const RawAudio& raw, MicTap& tap);
    void tellLevel(float level, const RawAudio& raw, MicTap& tap);
};

} // namespace vt
