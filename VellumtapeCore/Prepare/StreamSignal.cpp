/*
 * Turns a measured share of audible time into a stream's signal state and its short text. Both
 * constructors clamp the ratio, and summary words the result.
 */
#include "VellumtapeCore/Prepare/StreamSignal.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {
// NaN passes both comparisons unchanged; summary then reads it as no sound through !(ratio > 0).
double clampRatio(double r) { return r < 0 ? 0 : (r > 1 ? 1 : r); }
} // namespace

StreamSignal::StreamSignal(QString s, double r, std::optional<bool> signal, bool measuring)
    : stream(std::move(s)), ratio(clampRatio(r)), hasSignal(signal.value_or(ratio > 0)), measuring(measuring) {}

StreamSignal::StreamSignal(QString s, const StreamScan& scan)
    : stream(std::move(s)), ratio(clampRatio(scan.audibleRatio)), hasSignal(scan.hasSignal), measuring(scan.measuring) {}

QString StreamSignal::summary() const {
    if (measuring) return QStringLiteral("재는 중…");
    if (!(ratio > 0)) return QStringLiteral("소리 없음");
    // A ratio of 0.003 rounds to 0 but shows as 1%, so faint sound does not read as none.
    const long long percent = std::max(1LL, std::llround(ratio * 100)); // halves away from zero
    return QStringLiteral("구간의 %1%에서 소리").arg(percent);
}

} // namespace vt
