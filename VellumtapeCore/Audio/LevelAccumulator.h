#pragma once

#include <QList>

namespace vt {

// Per-second peak levels gathered while audio streams past: each completed second adds
// the largest absolute sample of that second, capped at 1.0.
struct LevelAccumulator {
    double sampleRate = 0;
    qint64 framesPerSecond = 1;
    QList<float> peaks;
    qint64 framesIntoSecond = 0;
    float currentPeak = 0;

    explicit LevelAccumulator(double sampleRate);

    // Every `stride`-th value of `samples` (from the first) is one frame.
    void add(const float* samples, qint64 count, qint64 stride = 1);

    // Completes the partial second, if any, and hands out every peak, leaving the
    // accumulator empty.
    QList<float> finish();

    // Adds one frame's peak (already an absolute value).
    void addFramePeak(float magnitude) {
        if (magnitude > currentPeak) currentPeak = magnitude;
        if (++framesIntoSecond == framesPerSecond) completeSecond();
    }

private:
    void completeSecond();
};

} // namespace vt
