#pragma once

#include "VellumtapeCore/Recorder/RecorderBase.h"

namespace vt {

// Records what the computer plays (the monitor of the default sink), converts it where the
// server delivers it to 48 kHz mono float and hands it to the "sys" router. Rebuilds itself 0.7 s after the default sink changes or its stream ends, and
// keeps retrying with backoff while a rebuild fails. A start that cannot convert the
// stream's format fails with "탭 포맷 해석 실패"; it never reports running while
// dropping every buffer. Silence (zeros) here is ordinary.
class SystemAudioRecorder final : public RecorderBase {
public:
    static std::shared_ptr<SystemAudioRecorder> make(std::shared_ptr<ChunkRouter> router,
                                                     std::shared_ptr<CaptureBackend> backend, RecorderTiming timing = {});
    ~SystemAudioRecorder() override;

    void start() override;
    void stop() override;

    static quint32 outputCapacity(double inputRate, qint64 frames) { return RecorderBase::outputCapacity(inputRate, frames); }

private:
    SystemAudioRecorder(std::shared_ptr<ChunkRouter> router, std::shared_ptr<CaptureBackend> backend,
                        RecorderTiming timing);

    struct SysTap;
    void restartFailed(const QString& description) override;
    void handle(const RawAudio& raw, SysTap& tap);

    bool listening_ = false; // device changes are acted on (from a successful start to stop)
};

} // namespace vt
