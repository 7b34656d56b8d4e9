/*
 * Computes the layout of the waveform strip and interprets drags, wheel movement and scroll bar
 * presses on it. The functions keep no state: they return heights, targets, factors or times for
 * the caller to apply, for instance to a StripGeometry. thumb and scrollLower are inverses and
 * have to change together.
 */
#include "VellumtapeCore/Prepare/WaveformStrip.h"

#include <algorithm>
#include <cmath>

namespace vt {

// At least one lane is counted, so an empty strip keeps its height. Two lanes give 2 × 44 + 2 + 14
// = 104.
double WaveformStrip::detailHeight(qsizetype lanes) {
    const double n = double(std::max<qsizetype>(lanes, 1));
    return n * laneHeight + (n - 1) * laneSpacing + tickBand;
}

double WaveformStrip::totalHeight(qsizetype lanes) {
    return overviewHeight + spacing + detailHeight(lanes) + spacing + scrollBarHeight;
}

double WaveformStrip::tickStep(double span) {
    for (double step : {10.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (span / step <= 11) return step;
    return 3600;
}

QList<double> WaveformStrip::tickTimes(TimeRange visible) {
    const double step = tickStep(visible.length());
    QList<double> ticks;
    // Starts at the first multiple of the step inside the window, so ticks stay on round times
    // while panning: 95–395 begins at 120.
    for (double t = step * std::ceil(visible.lower / step); t <= visible.upper; t += step) ticks.append(t);
    return ticks;
}

WaveformStrip::Target WaveformStrip::dragTarget(double startX, double sx, double ex) {
    const double ds = std::abs(startX - sx);
    const double de = std::abs(startX - ex);
    // Where both handles are in reach the nearer one wins, and a tie goes to the start.
    if (ds <= handleReach && ds <= de) return Target::start;
    if (de <= handleReach) return Target::end;
    return Target::seek;
}

WaveformStrip::WheelAction WaveformStrip::wheelAction(double dx, double dy) {
    if (std::abs(dy) < std::abs(dx)) return dx != 0 ? WheelAction::pan : WheelAction::none;
    return dy != 0 ? WheelAction::zoom : WheelAction::none;
}

// Positive amounts give a factor below 1, which narrows the window: 120 units give about 0.55.
double WaveformStrip::zoomFactor(double amount) { return std::pow(zoomBase, -amount); }

double WaveformStrip::zoomAnchor(const StripGeometry& g, double x, double width) {
    const double c = width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0;
    return g.visible.lower + c * g.span();
}

double WaveformStrip::panSeconds(const StripGeometry& g, double dx, double width) {
    return width > 0 ? -dx / width * g.span() : 0;
}

// For bounds 0–1000, visible 450–550 and width 500 the thumb is 50 wide at x = 225.
WaveformStrip::Thumb WaveformStrip::thumb(TimeRange bounds, TimeRange visible, double width) {
    const double t = std::max(width * visible.length() / std::max(bounds.length(), 1.0), minThumb);
    const double x = width == t ? 0
                                : (visible.lower - bounds.lower) / std::max(bounds.length() - visible.length(), 1.0) *
                                      (width - t);
    return {x, t};
}

std::optional<double> WaveformStrip::scrollLower(TimeRange bounds, TimeRange visible, double width, double x) {
    const double t = thumb(bounds, visible, width).width;
    // Also keeps the clamp below from getting a lower limit above its upper one.
    if (width - t <= 0) return std::nullopt;
    // The press marks the thumb's centre: x = 250 in the example at thumb gives back 450.
    const double px = std::clamp(x, t / 2, width - t / 2);
    return bounds.lower + (bounds.length() - visible.length()) * (px - t / 2) / (width - t);
}

LevelTrack WaveformStrip::combined(const QList<LevelTrack>& tracks) {
    if (tracks.isEmpty()) return {};
    LevelTrack result = tracks.first();
    for (qsizetype k = 1; k < tracks.size(); ++k) {
        const LevelTrack& other = tracks[k];
        const qsizetype n = std::min(result.levels.size(), other.levels.size());
        // The result is as long as the shortest track. An index without a level in any track stays
        // empty; where only some lack one, it counts as 0.
        result.levels.resize(n);
        for (qsizetype i = 0; i < n; ++i) {
            const auto& a = result.levels[i];
            const auto& b = other.levels[i];
            if (a || b) result.levels[i] = std::max(a.value_or(0.0f), b.value_or(0.0f));
        }
        result.pending += other.pending;
    }
    return result;
}

bool WaveformStrip::laneOn(const QString& id, const ChannelSelection& channels) {
    if (id == QStringLiteral("mic")) return channels.mic;
    if (id == QStringLiteral("sys")) return channels.system;
    return true;
}

} // namespace vt
