// A three-hour span lookup through the rolling buffer with the archive attached: the
// buffer holds three hours, the archive N days (two streams, one chunk a minute, empty
// placeholder files), and the span asked for is the three hours before the buffer, so
// the lookup reads archive day folders. The time should not grow with N: a lookup lists
// only the day folders around the span.
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr double kNow = 1765000000; // the end of the buffer

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<vt::RingBufferStore> buffer;
    qint64 files = 0;

    explicit Setup(int days) {
        buffer = std::make_unique<vt::RingBufferStore>(dir.filePath("vellumtape/buffer"));
        const QString archiveRoot = dir.filePath("vellumtape/archive");
        for (const QString stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
            const QString folder = buffer->streamDirectory(stream);
            QDir().mkpath(folder);
            for (int i = 0; i < 180; ++i) touch(folder + "/chunk-" + QString::number(qint64(kNow - 10800 + 60 * i) * 1000) + ".m4a");
            for (int m = 1; m <= days * 1440; ++m) {
                const double start = kNow - 10800 - 60.0 * m;
                const int offset = vt::ArchiveName::currentOffset(start);
                const QString target = archiveRoot + "/" + vt::ArchiveName::dayFolder(start, offset) + "/" + stream;
                touch(target + "/" + vt::ArchiveName::fileName(start, offset));
            }
        }
        buffer->setArchive(std::make_shared<vt::ArchiveStore>(std::nullopt, archiveRoot));
    }

    void touch(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            QDir().mkpath(path.section('/', 0, -2));
            f.open(QIODevice::WriteOnly);
        }
        ++files;
    }
};

Setup& setup(int days) {
    static std::map<int, std::unique_ptr<Setup>> made;
    auto& s = made[days];
    if (!s) s = std::make_unique<Setup>(days);
    return *s;
}

void BM_ThreeHourSpanLookupBufferPlusArchive(benchmark::State& state) {
    Setup& s = setup(int(state.range(0)));
    const vt::TimeRange span{kNow - 2 * 10800, kNow - 10800 + 60}; // three hours of archive and the first buffer minute
    qsizetype found = 0;
    for (auto _ : state) {
        for (const QString stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
            const auto chunks = s.buffer->chunks(stream, span);
            found = chunks.size();
            benchmark::DoNotOptimize(found);
        }
    }
    state.counters["archive_days"] = double(state.range(0));
    state.counters["files"] = double(s.files);
    state.counters["chunks_per_stream"] = double(found);
}
BENCHMARK(BM_ThreeHourSpanLookupBufferPlusArchive)->Arg(1)->Arg(7)->Arg(30)->Unit(benchmark::kMillisecond);

// A one-minute lookup an hour and a half after a reboot: each stream holds the earlier
// boot's last ninety minutes and this boot's first, every chunk with its boot-clock reading.
void BM_MinuteLookupAfterAReboot(benchmark::State& state) {
    QTemporaryDir dir;
    vt::RingBufferStore buffer(dir.filePath("vellumtape/buffer"));
    buffer.setClock([] { return vt::ChunkTimeline::Reading{kNow, vt::BootTime{"boot-now", 5500}}; });
    for (const QString stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
        const QString folder = buffer.streamDirectory(stream);
        QDir().mkpath(folder);
        for (int i = 0; i < 180; ++i) {
            const double start = kNow - 10800 + 60 * i;
            const QString path = folder + "/chunk-" + QString::number(qint64(start) * 1000) + ".m4a";
            QFile(path).open(QIODevice::WriteOnly);
            const bool earlier = i < 90;
            vt::BootTime{earlier ? "boot-before" : "boot-now", earlier ? 20000.0 + 60 * i : 100.0 + 60 * (i - 90)}.stamp(path);
        }
    }
    const vt::TimeRange minute{kNow - 60, kNow};
    for (auto _ : state) {
        const auto chunks = buffer.chunks(QStringLiteral("mic"), minute);
        benchmark::DoNotOptimize(chunks.size());
    }
}
BENCHMARK(BM_MinuteLookupAfterAReboot)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
