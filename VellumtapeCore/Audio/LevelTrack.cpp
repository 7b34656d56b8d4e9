/*
 * Keeps peak levels in one slot per second from the track's start and answers questions about time
 * ranges by turning times into slot indexes. Building a track puts each chunk's levels through
 * place and parks chunks without levels in pending; fill later runs such a chunk through the same
 * placement and drops it from pending. The queries read both: recordedSpans and scan count pending
 * chunks as audio whose content is not known yet, while peak and downsampled see only the slots.
 */
#include "VellumtapeCore/Audio/LevelTrack.h"

#include <algorithm>
#include <cmath>

namespace vt {

LevelTrack LevelTrack::assemble(const QList<ChunkFile>& chunks, TimeRange range, const Reader& read) {
    LevelTrack track;
    track.start = range.lower;
    const double span = std::ceil(range.upper - range.lower);
    // The length is rounded up, so a range of 2.3 s gets 3 slots; an empty or inverted range gets
    // none.
    if (span >= 1) track.levels.resize(qsizetype(span));
    for (const ChunkFile& chunk : chunks) {
        auto chunkLevels = read(chunk);
        if (!chunkLevels) {
            track.pending.append(chunk);
            continue;
        }
        track.place(chunk.start, *chunkLevels);
    }
    return track;
}

void LevelTrack::place(double chunkStart, const QList<float>& chunkLevels) {
    // Chunk starts snap to the nearest whole slot. With start 100 and a chunk at 97.6 the offset
    // is -2, so its first two levels are skipped and the third lands in slot 0.
    const qint64 offset = std::llround(chunkStart - start);
    const qint64 count = levels.size();
    // Only the levels that land inside the track are visited.
    const qint64 first = std::max<qint64>(0, -offset);
    const qint64 last = std::min<qint64>(chunkLevels.size(), count - offset);
    for (qint64 i = first; i < last; ++i) {
        std::optional<float>& slot = levels[qsizetype(offset + i)];
        const float v = chunkLevels[qsizetype(i)];
        // A present 0 means known silence, unlike an absent slot, so a level is stored even when
        // it is zero.
        slot = slot ? std::max(*slot, v) : std::max(0.0f, v);
    }
}

void LevelTrack::fill(const ChunkFile& chunk, const QList<float>& chunkLevels) {
    place(chunk.start, chunkLevels);
    pending.removeIf([&](const ChunkFile& p) { return p.url == chunk.url; });
}

QList<TimeRange> LevelTrack::merged(QList<TimeRange> spans) {
    std::stable_sort(spans.begin(), spans.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
    QList<TimeRange> out;
    for (const TimeRange& s : spans) {
        if (!out.isEmpty() && s.lower <= out.last().upper + 1.0) {
            out.last().upper = std::max(out.last().upper, s.upper);
        } else {
            out.append(s);
        }
    }
    return out;
}

QList<TimeRange> LevelTrack::recordedSpans() const {
    QList<TimeRange> spans;
    qsizetype runStart = -1;
    // Runs one step past the end so that a run reaching the last slot is closed too.
    for (qsizetype i = 0; i <= levels.size(); ++i) {
        const bool present = i < levels.size() && levels[i].has_value();
        if (present && runStart < 0) runStart = i;
        if (!present && runStart >= 0) {
            spans.append({start + double(runStart), start + double(i)});
            runStart = -1;
        }
    }
    for (const ChunkFile& chunk : pending) spans.append({chunk.start, chunk.start + chunk.length});
    return merged(std::move(spans));
}

std::optional<float> LevelTrack::bucketValue(qint64 lo, qint64 hi) const {
    lo = std::max<qint64>(lo, 0);
    hi = std::min<qint64>(hi, levels.size());
    std::optional<float> best;
    for (qint64 i = lo; i < hi; ++i) {
        const auto& v = levels[qsizetype(i)];
        if (v && (!best || *v > *best)) best = v;
    }
    return best;
}

QList<std::optional<float>> LevelTrack::downsampled(double from, double to, int buckets) const {
    if (buckets <= 0) return {};
    QList<std::optional<float>> out(buckets);
    if (!(from < to) || levels.isEmpty()) return out;
    const double w = (to - from) / double(buckets);
    for (int j = 0; j < buckets; ++j) {
        // A bucket narrower than a second still covers one whole slot, so neighbours can repeat
        // it: 2 s in 4 buckets from the track's start read slots 0, 0, 1, 1.
        const auto lo = qint64(std::floor(from + w * j - start));
        const auto hi = std::max<qint64>(lo + 1, qint64(std::ceil(from + w * (j + 1) - start)));
        out[j] = bucketValue(lo, hi);
    }
    return out;
}

std::optional<float> LevelTrack::peak(double from, double to) const {
    if (levels.isEmpty()) return std::nullopt;
    const auto lo = qint64(std::floor(from - start));
    const auto hi = std::max<qint64>(lo + 1, qint64(std::ceil(to - start)));
    return bucketValue(lo, hi);
}

StreamScan LevelTrack::scan(TimeRange range) const {
    const qint64 lo = std::max<qint64>(0, qint64(std::floor(range.lower - start)));
    const qint64 hi = std::min<qint64>(levels.size(), qint64(std::ceil(range.upper - start)));
    // The ratio is taken over the whole requested range, not just the part the track covers: 3
    // audible seconds in a 10 s range give 0.3.
    const double total = std::ceil(range.upper - range.lower);
    bool signal = false;
    qint64 audible = 0;
    for (qint64 i = lo; i < hi; ++i) {
        const auto& v = levels[qsizetype(i)];
        if (!v) continue;
        if (*v >= signalThreshold) signal = true;
        if (*v >= audibleThreshold) ++audible;
    }
    // Strict comparisons: a pending chunk that only touches an edge of the range does not count.
    const bool measuring = std::any_of(pending.cbegin(), pending.cend(), [&](const ChunkFile& chunk) {
        return chunk.start < range.upper && range.lower < chunk.start + chunk.length;
    });
    StreamScan result;
    result.hasSignal = signal || measuring;
    result.measuring = measuring;
    result.audibleRatio = std::min(1.0, double(audible) / std::max(1.0, total));
    return result;
}

} // namespace vt
