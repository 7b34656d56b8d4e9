#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/StreamScan.h"
#include "VellumtapeCore/Audio/TimeRange.h"

#include <QList>

#include <functional>
#include <optional>

namespace vt {

// Per-second peak levels of one stream over a span: one slot per second from `start`,
// absent where nothing is known, plus the chunks whose levels are still to be read.
struct LevelTrack {
    // A per-second peak of at least this counts as signal (about -70 dBFS) ...
    static constexpr float signalThreshold = 0.000316f;
    // ... and one of at least this as audible (about -35 dBFS).
    static constexpr float audibleThreshold = 0.0178f;

    double start = 0;
    QList<std::optional<float>> levels;
    QList<ChunkFile> pending;

    LevelTrack() = default;
    LevelTrack(double start, QList<std::optional<float>> levels, QList<ChunkFile> pending = {})
        : start(start), levels(std::move(levels)), pending(std::move(pending)) {}

    double end() const { return start + double(levels.size()); }

    using Reader = std::function<std::optional<QList<float>>(const ChunkFile&)>;

    // The track of `range` from `chunks` (in the order given), asking `read` for each
    // chunk's levels; chunks without levels become pending. Overlapping chunks combine
    // by maximum.
    static LevelTrack assemble(const QList<ChunkFile>& chunks, TimeRange range, const Reader& read);

    // Places the levels of a chunk that was pending and takes it off `pending`.
    void fill(const ChunkFile& chunk, const QList<float>& chunkLevels);

    // Where audio is known to exist (recorded seconds and pending chunks), merged.
    QList<TimeRange> recordedSpans() const;

    // Sorts spans and joins those that overlap or lie within 1 s of each other.
    static QList<TimeRange> merged(QList<TimeRange> spans);

    // One maximum per bucket over [from, to], each bucket at least one second wide.
    QList<std::optional<float>> downsampled(double from, double to, int buckets) const;

    // The largest level within [from, to].
    std::optional<float> peak(double from, double to) const;

    StreamScan scan(TimeRange range) const;

    friend bool operator==(const LevelTrack&, const LevelTrack&) = default;

private:
    void place(double chunkStart, const QList<float>& chunkLevels);
    std::optional<float> bucketValue(qint64 lo, qint64 hi) const;
};

} // namespace vt
