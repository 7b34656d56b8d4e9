#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vt::test {

// The share of the power of 48 kHz samples in [from, to) seconds that lies at `hz`
// (Goertzel): near 1 where a pure tone of that pitch plays, near 0 elsewhere.
inline double shareAt(const std::vector<float>& s, double from, double to, double hz) {
    const qint64 a = qint64(from * 48000), b = std::min<qint64>(qint64(to * 48000), qint64(s.size()));
    if (b - a < 480) return 0;
    const double w = 2 * std::numbers::pi * hz / 48000;
    double s1 = 0, s2 = 0, energy = 0;
    for (qint64 i = a; i < b; ++i) {
        const double x = s[size_t(i)];
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return energy > 0 ? 2 * power / (double(b - a) * energy) : 0;
}

} // namespace vt::test
