// Assembling what the range window shows for a rewind of three hours: the level track
// and the preview transcript track of both streams, read from the chunks' sidecars.
#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/LevelTrack.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Audio/TranscriptTrack.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// 180 chunks of 60 s make 10,800 s, the three hours that every range below asks for. A change here
// also has to move those ranges and the sizes checked in the first measure.
constexpr int kChunksPerStream = 180;
constexpr double kStart = 1714536000;

// Both streams on disk, with the sidecars of each chunk beside it. The chunk list holds only URL,
// start and length; no audio file is written, since the measures read the sidecars alone.
struct Buffer {
    QTemporaryDir dir;
    QList<vt::ChunkFile> chunks[2];
    const QString streams[2] = {QStringLiteral("mic"), QStringLiteral("sys")};

    Buffer() {
        for (int s = 0; s < 2; ++s) {
            const QString folder = dir.path() + u'/' + streams[s];
            QDir().mkpath(folder);
            for (int i = 0; i < kChunksPerStream; ++i) {
                // The second stream runs 0.137 s behind the first, so the two never share a chunk
                // start and the last chunk of the second ends just past the range.
                const double start = kStart + 60.0 * i + 0.137 * s;
                // Rounded, not cut: a start such as .137 s has no exact double, and cutting could
                // name the file one millisecond early.
                const qint64 ms = std::llround(start * 1000);
                vt::ChunkFile chunk(QUrl::fromLocalFile(folder + u'/' + vt::ChunkFile::bufferFileName(ms)), start, 60);
                QList<float> levels;
                // One level per second, from 0.00 to 0.99. Chunk 0 goes 0.00, 0.07, 0.14 and wraps
                // at k = 15 (105 % 100) to 0.05.
                for (int k = 0; k < 60; ++k) levels.append(float((k * 7 + i) % 100) / 100.0f);
                vt::LevelSidecar::write(levels, chunk.url);
                QList<vt::TranscriptLine> lines;
                // Times count from the chunk's start. The eighth line ends at 54.5 s, which leaves
                // room for the extra line at 57 s.
                for (int k = 0; k < 8; ++k)
                    lines.append({k * 7.0, k * 7.0 + 5.5, QStringLiteral("오늘 회의에서 다룰 안건은 %1번입니다").arg(k)});
                if (i % 10 == 3) lines.append({57, 59, QStringLiteral("[미인식 발화]")});
                // Chunks 29, 59 … 179 get no transcript sidecar: six per stream, leaving 174 with
                // lines.
                if (i % 30 != 29) vt::TranscriptSidecar::write(lines, chunk.url); // some still pending
                chunks[s].append(chunk);
            }
        }
    }
};

// Built on the first call and shared by all the measures, which call it ahead of their timed loops
// so that writing the files is not counted.
Buffer& buffer() {
    static Buffer b;
    return b;
}

void BM_ThreeHourTracksFromSidecars(benchmark::State& state) {
    Buffer& b = buffer();
    const vt::TimeRange range{kStart, kStart + 3 * 3600.0};
    const auto readLevels = [](const vt::ChunkFile& c) { return vt::LevelSidecar::read(c.url); };
    for (auto _ : state) {
        vt::LevelTrack levels[2];
        QList<vt::TranscriptTrack> transcripts;
        for (int s = 0; s < 2; ++s) {
            levels[s] = vt::LevelTrack::assemble(b.chunks[s], range, readLevels);
            transcripts.append(vt::TranscriptTrack::assemble(b.chunks[s], b.streams[s], &vt::TranscriptSidecar::read));
        }
        const auto merged = vt::TranscriptTrack::merge(transcripts);
        benchmark::DoNotOptimize(levels[0].levels.data());
        benchmark::DoNotOptimize(merged.lines.data());
        // One level per second gives 10,800. The sidecars hold 2 × (174 × 8 + 18) = 2,820 lines,
        // so the floor of 2,720 leaves some slack.
        if (levels[0].levels.size() != 10800 || merged.lines.size() < 2 * 170 * 8) state.SkipWithError("wrong tracks");
    }
}
BENCHMARK(BM_ThreeHourTracksFromSidecars)->Unit(benchmark::kMillisecond);

// The same assembly with the sidecars already in memory: the cost of the rules alone.
void BM_ThreeHourTracksInMemory(benchmark::State& state) {
    Buffer& b = buffer();
    const vt::TimeRange range{kStart, kStart + 3 * 3600.0};
    QHash<QUrl, QList<float>> levelCache;
    QHash<QUrl, QList<vt::TranscriptLine>> lineCache;
    for (const auto& list : b.chunks) {
        for (const auto& c : list) {
            // Dereferenced unchecked: this relies on Buffer writing levels for every chunk.
            // Transcripts are tested first, as some chunks have none.
            levelCache.insert(c.url, *vt::LevelSidecar::read(c.url));
            if (auto lines = vt::TranscriptSidecar::read(c.url)) lineCache.insert(c.url, *lines);
        }
    }
    const auto readLevels = [&](const vt::ChunkFile& c) -> std::optional<QList<float>> { return levelCache.value(c.url); };
    // A chunk without a transcript stays nullopt rather than an empty list, so the assembly meets
    // the same pending chunks as when it reads the disk.
    const auto readLines = [&](const QUrl& u) -> std::optional<QList<vt::TranscriptLine>> {
        const auto it = lineCache.find(u);
        if (it == lineCache.end()) return std::nullopt;
        return *it;
    };
    for (auto _ : state) {
        QList<vt::TranscriptTrack> transcripts;
        for (int s = 0; s < 2; ++s) {
            auto track = vt::LevelTrack::assemble(b.chunks[s], range, readLevels);
            benchmark::DoNotOptimize(track.levels.data());
            transcripts.append(vt::TranscriptTrack::assemble(b.chunks[s], b.streams[s], readLines));
        }
        auto merged = vt::TranscriptTrack::merge(transcripts);
        benchmark::DoNotOptimize(merged.lines.data());
    }
}
BENCHMARK(BM_ThreeHourTracksInMemory)->Unit(benchmark::kMillisecond);

// What the range window does with a track once it has it: a waveform of 1200 buckets and
// a scan of each of 90 two-minute selections.
void BM_ThreeHourTrackDrawAndScan(benchmark::State& state) {
    Buffer& b = buffer();
    const vt::TimeRange range{kStart, kStart + 3 * 3600.0};
    // Assembled once, outside the timing, from the first stream only.
    const auto track = vt::LevelTrack::assemble(b.chunks[0], range, [](const vt::ChunkFile& c) {
        return vt::LevelSidecar::read(c.url);
    });
    for (auto _ : state) {
        // 10,800 s over 1,200 buckets is 9 s a bucket.
        auto wave = track.downsampled(range.lower, range.upper, 1200);
        benchmark::DoNotOptimize(wave.data());
        double sum = 0;
        // The selections lie end to end, 90 × 120 s, the last ending exactly at the range's end.
        // Summing the ratios gives every scan a used result.
        for (int i = 0; i < 90; ++i) sum += track.scan({kStart + 120.0 * i, kStart + 120.0 * (i + 1)}).audibleRatio;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ThreeHourTrackDrawAndScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
