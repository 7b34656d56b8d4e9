#include "VellumtapeCore/Recorder/AudioControl.h"

#include "VellumtapeCore/Logging/DebugLog.h"

namespace vt {

SerialQueue& AudioControl::queue() {
    static auto* q = new SerialQueue(QString::fromLatin1(queueName));
    return *q;
}

void AudioControl::stepBegan(const QString& name) {
    DebugLog::shared().trace(QStringLiteral("오디오 단계 시작: ") + name);
}

void AudioControl::stepEnded(const QString& name, double seconds) {
    if (seconds >= 0.3)
        DebugLog::shared().record(QStringLiteral("오디오 단계 느림: %1 %2초").arg(name).arg(seconds, 0, 'f', 2));
    else
        DebugLog::shared().trace(QStringLiteral("오디오 단계 끝: %1 %2ms").arg(name).arg(seconds * 1000, 0, 'f', 0));
}

} // namespace vt
