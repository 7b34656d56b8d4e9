/*
 * Turns pull distances into seconds, microphone peaks into icon steps, and states into icons and
 * texts. The functions keep no state: a caller that smooths levels passes the previous one back
 * in. A peak passes through levelFromPeak, smoothedLevel and levelStep in that order.
 */
#include "VellumtapeCore/StatusItem/StatusItemRules.h"

#include <algorithm>
#include <cmath>

namespace vt {

QString StatusItemRules::format(double seconds) {
    // Rounding comes before the unit is chosen, so 59.6 becomes 60 and reads "1분", not "60초".
    const qint64 s = std::llround(seconds);
    if (s <= 59) return QStringLiteral("%1초").arg(s);
    if (s < 600 && s % 60 != 0) return QStringLiteral("%1분 %2초").arg(s / 60).arg(s % 60);
    // From ten minutes on, and on the whole minute, it reads in whole minutes: a full buffer is "180분".
    return QStringLiteral("%1분").arg(s / 60);
}

double StatusItemRules::requestedSeconds(double dy) {
    // The square term makes long pulls reach further: dy 100 gives 6 + 4 = 10 minutes, dy 600
    // gives 36 + 144 = 180, the upper limit.
    return std::clamp((0.06 * dy + 0.0004 * dy * dy) * 60, 10.0, maxSpan);
}

StatusItemRules::Clamped StatusItemRules::clampedSeconds(double dy, double available) {
    const double requested = requestedSeconds(dy);
    if (available <= 0) return {0, available < requested};
    // The buffer wins over the ten-second minimum: with 4 seconds available the value is 4,
    // capped.
    return {std::min(available, requested), available < requested};
}

float StatusItemRules::levelFromPeak(float peak) {
    if (!(peak > 0)) return 0; // also NaN
    // A peak of 0.1 is −20 dB, so (−20 + 60) / 60 gives about 0.67, which levelStep turns into 16.
    const float level = (20 * std::log10(peak) + 60) / 60;
    return std::clamp(level, 0.0f, 1.0f);
}

float StatusItemRules::smoothedLevel(float previous, float level) { return std::max(level, previous * 0.8f); }

int StatusItemRules::levelStep(float level) {
    return std::clamp(int(std::lround(double(level) * 24)), 0, 24);
}

StatusIcon StatusItemRules::iconFor(const IconInputs& in) {
    // Sign-in, a manual recording and manual-only mode are tested first, so each of them hides an
    // error state.
    if (in.signInRequired) return StatusIcon::signIn;
    if (in.manualRecording) return StatusIcon::manualRecording;
    if (in.mode == RecordingMode::manualOnly) return StatusIcon::manualOnly;
    switch (in.state.kind) {
    case RecordingState::Kind::paused: return StatusIcon::paused;
    case RecordingState::Kind::recording: return StatusIcon::level;
    case RecordingState::Kind::error: return StatusIcon::error;
    }
    return StatusIcon::error;
}

QString StatusItemRules::accessibilityDescription(StatusIcon icon) {
    switch (icon) {
    case StatusIcon::signIn: return QStringLiteral("로그인 필요");
    case StatusIcon::manualRecording: return QStringLiteral("수동 녹음 중");
    case StatusIcon::manualOnly: return QStringLiteral("상시 녹음 꺼짐");
    case StatusIcon::paused: return QStringLiteral("일시정지");
    case StatusIcon::level: return QStringLiteral("마이크 입력 크기");
    case StatusIcon::error: return QStringLiteral("오류");
    case StatusIcon::busy: return QStringLiteral("전사 중");
    }
    return {};
}

} // namespace vt
