/*
 * Folds a stream of samples into one peak per second, carrying a partly filled second over from
 * one call to the next.
 */
#include "VellumtapeCore/Audio/LevelAccumulator.h"

#include <algorithm>
#include <cmath>

namespace vt {

LevelAccumulator::LevelAccumulator(double rate)
    : sampleRate(rate), framesPerSecond(std::max<qint64>(1, std::llround(rate))) {}

void LevelAccumulator::completeSecond() {
    peaks.append(std::min(currentPeak, 1.0f));
    currentPeak = 0;
    framesIntoSecond = 0;
}

void LevelAccumulator::add(const float* samples, qint64 count, qint64 stride) {
    if (stride <= 0 || samples == nullptr || count < 1) return;
    // `count` counts values, not frames: 6 with stride 2 reads indices 0, 2 and 4.
    for (qint64 i = 0; i < count; i += stride) addFramePeak(std::fabs(samples[i]));
}

QList<float> LevelAccumulator::finish() {
    if (framesIntoSecond > 0) completeSecond();
    QList<float> out;
    out.swap(peaks);
    return out;
}

} // namespace vt
