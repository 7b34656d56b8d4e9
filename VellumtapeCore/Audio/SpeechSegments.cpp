/*
 * Turns peak levels into speech segments, then cuts those segments where transcript lines leave
 * long gaps. detect merges the tracks into one speech flag per second, collects runs of flagged
 * seconds and widens them by the pad. splitAtQuiet takes such segments with the same bounds, since
 * ids in both steps count seconds from the lower bound.
 */
#include "VellumtapeCore/Audio/SpeechSegments.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {

QList<SpeechSegment> SpeechSegments::detect(const QList<LevelTrack>& tracks, TimeRange bounds, float threshold,
                                            double joinGap, double pad) {
    const double L = bounds.lower;
    const double U = bounds.upper;
    const double span = std::ceil(U - L);
    if (!(span > 0)) return {};
    const qint64 n = qint64(span);
    std::vector<bool> speech(size_t(n), false);
    for (const auto& track : tracks) {
        const qint64 offset = std::llround(track.start - L); // halves away from zero
        for (qsizetype j = 0; j < track.levels.size(); ++j) {
            const auto& level = track.levels[j];
            const qint64 k = offset + j;
            if (k < 0 || k >= n) continue;
            // One loud track is enough to mark a second, and an absent level never clears it.
            if (level && *level >= threshold) speech[size_t(k)] = true;
        }
    }

    struct Run {
        qint64 a, e;
    };
    std::vector<Run> runs;
    for (qint64 k = 0; k < n;) {
        if (!speech[size_t(k)]) {
            ++k;
            continue;
        }
        const qint64 a = k;
        while (k < n && speech[size_t(k)]) ++k;
        // The gap must be strictly shorter: with joinGap 3, runs 0–5 and 7–9 join, but 0–5 and 8–9
        // stay apart.
        if (!runs.empty() && double(a - runs.back().e) < joinGap)
            runs.back().e = k;
        else
            runs.push_back({a, k});
    }

    QList<SpeechSegment> out;
    for (size_t m = 0; m < runs.size(); ++m) {
        const double a = double(runs[m].a);
        const double e = double(runs[m].e);
        // Padding takes at most half the gap to a neighbour, so widened segments never overlap: a
        // gap of 3 with pad 2 gives each side 1.5.
        const double before = m == 0 ? pad : std::min((a - double(runs[m - 1].e)) / 2, pad);
        const double after = m + 1 == runs.size() ? pad : std::min((double(runs[m + 1].a) - e) / 2, pad);
        SpeechSegment s;
        s.id = runs[m].a;
        // Seconds are rounded up, so the last one may pass the upper bound: in bounds 0–10.4 a run
        // can end at 11 and is cut to 10.4.
        s.range = {std::max(L, L + a - before), std::min(L + e + after, U)};
        s.speech = {L + a, L + e};
        out.append(s);
    }
    return out;
}

QList<SpeechSegment> SpeechSegments::splitAtQuiet(const QList<SpeechSegment>& segments,
                                                  QList<std::pair<double, double>> lines, TimeRange bounds,
                                                  double quietGap) {
    std::stable_sort(lines.begin(), lines.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const double L = bounds.lower;
    QList<SpeechSegment> out;
    for (const auto& seg : segments) {
        const TimeRange R = seg.range;
        QList<TimeRange> covered;
        for (const auto& [start, end] : lines) {
            // A line belongs to a segment by its start alone; a tail beyond the segment is cut off
            // below.
            if (!(R.lower <= start && start <= R.upper)) continue;
            const double E = std::min(std::max(start, end), R.upper);
            if (!covered.isEmpty() && start - covered.back().upper < quietGap)
                covered.back().upper = std::max(covered.back().upper, E);
            else
                covered.append({start, E});
        }
        if (covered.isEmpty()) {
            out.append(seg);
            continue;
        }
        QList<TimeRange> pieces;
        double cursor = R.lower;
        for (qsizetype i = 0; i < covered.size(); ++i) {
            const TimeRange& c = covered[i];
            if (c.lower - cursor >= quietGap) {
                pieces.append({cursor, c.lower});
                cursor = c.lower;
            }
            const bool last = i + 1 == covered.size();
            const double end = last && R.upper - c.upper < quietGap ? R.upper : c.upper;
            pieces.append({cursor, end});
            cursor = end;
        }
        if (R.upper - cursor >= quietGap) pieces.append({cursor, R.upper});
        // Nothing was cut, so the segment keeps its id and speech range.
        if (pieces.size() == 1) {
            out.append(seg);
            continue;
        }
        for (const auto& p : pieces) {
            SpeechSegment s;
            s.range = p;
            const double lo = std::max(seg.speech.lower, p.lower);
            const double hi = std::min(seg.speech.upper, p.upper);
            // A piece that misses the measured speech uses its own range, so speech is never empty
            // or inverted.
            s.speech = hi - lo > 0 ? TimeRange{lo, hi} : p;
            s.id = std::llround(p.lower - L);
            out.append(s);
        }
    }
    return out;
}

} // namespace vt
