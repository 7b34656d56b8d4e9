// The start-up sweep's cost for one open chunk left by a killed recorder: the time the
// program's finisher takes for it and the peak memory of the process doing it, for
//   - an intact open chunk (two fragments, 2.5 s: tests/fixtures/open-chunks/open-chunk.m4a);
//   - the same chunk with its second fragment's run claiming 67 million samples of its
//     default size, some 16 days of audio in 17 kB (open-chunk-run-claims-16-days.m4a);
//   - that chunk damaged by hand in thirteen ways a demuxer once took seconds and gigabytes
//     over (the run wrapped in other boxes, boxes past their parent, a "moof" of megabytes,
//     a cut inside the run's table: handMadeDamages in tests/support/OpenChunkFuzz.h), of
//     which the worst is printed.
// Each finish runs in a child process of its own, so that its peak resident memory
// (ru_maxrss) and CPU time are its own; the times are the best of the runs (the wall time
// is mostly the finished copy's fsyncs), the memory the largest. The figures to watch: the
// damaged chunk within a few times the intact one's time and memory.
#include "Platform/Audio/AacFileWriter.h"
#include "tests/support/OpenChunkFuzz.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString fixture(const char* name) { return QStringLiteral(VT_SOURCE_DIR "/tests/fixtures/open-chunks/") + QString::fromLatin1(name); }

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // of the child, fork to exit
    double peakMb = 0;
};

std::map<std::string, Run> results;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Finishes a copy of `bytes` in a child process; its time and peak memory.
Run finishOnce(const QByteArray& bytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("chunk-1717171717000.m4a");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {.seconds = -1};
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFd[0]);
        QElapsedTimer t;
        t.start();
        const auto result = vt::AacFileWriter::finishUnfinished(path, vt::test::ffmpegDecoder());
        const double s = double(t.nsecsElapsed()) / 1e9;
        (void)result;
        [[maybe_unused]] const ssize_t n = ::write(pipeFd[1], &s, sizeof s);
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    Run r;
    if (::read(pipeFd[0], &r.seconds, sizeof r.seconds) != sizeof r.seconds) r.seconds = -1;
    ::close(pipeFd[0]);
    int status = 0;
    rusage u{};
    ::wait4(child, &status, 0, &u);
    r.peakMb = double(u.ru_maxrss) / 1024;
    r.cpuSeconds = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    return r;
}

void measure(benchmark::State& state, const std::string& name, const QByteArray& bytes) {
    Run& best = results[name];
    best.seconds = best.cpuSeconds = 1e9;
    for (auto _ : state) {
        const Run r = finishOnce(bytes);
        if (r.seconds < 0) {
            state.SkipWithError("the finisher's child failed");
            return;
        }
        state.SetIterationTime(r.seconds);
        best.seconds = std::min(best.seconds, r.seconds);
        best.cpuSeconds = std::min(best.cpuSeconds, r.cpuSeconds);
        best.peakMb = std::max(best.peakMb, r.peakMb);
    }
}

void BM_SweepIntactOpenChunk(benchmark::State& state) { measure(state, "intact", bytesOf(fixture("open-chunk.m4a"))); }
void BM_SweepRunClaimingDays(benchmark::State& state) {
    measure(state, "damaged", bytesOf(fixture("open-chunk-run-claims-16-days.m4a")));
}

} // namespace

BENCHMARK(BM_SweepIntactOpenChunk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SweepRunClaimingDays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const Run intact = results["intact"], damaged = results["damaged"];
    std::printf("finishing an open chunk (best wall time, fsyncs included; best CPU time; peak memory of its process):\n"
                "  intact                           %8.1f ms  %8.1f ms CPU  %7.1f MB\n"
                "  a run claiming 16 days           %8.1f ms  %8.1f ms CPU  %7.1f MB  (%.2f x the time, %.2f x the memory)\n",
                intact.seconds * 1e3, intact.cpuSeconds * 1e3, intact.peakMb, damaged.seconds * 1e3,
                damaged.cpuSeconds * 1e3, damaged.peakMb, damaged.seconds / intact.seconds, damaged.peakMb / intact.peakMb);
    // Each hand-made damage three times (best time, largest memory).
    Run worst;
    std::string worstName;
    for (const auto& d : vt::test::handMadeDamages(bytesOf(fixture("open-chunk-run-claims-16-days.m4a")))) {
        Run best{1e9, 1e9, 0};
        for (int i = 0; i < 3; ++i) {
            const Run r = finishOnce(d.bytes);
            best.seconds = std::min(best.seconds, r.seconds);
            best.cpuSeconds = std::min(best.cpuSeconds, r.cpuSeconds);
            best.peakMb = std::max(best.peakMb, r.peakMb);
        }
        std::printf("    hand-made: %-30s %8.1f ms  %8.1f ms CPU  %7.1f MB\n", d.name, best.seconds * 1e3, best.cpuSeconds * 1e3,
                    best.peakMb);
        if (best.cpuSeconds > worst.cpuSeconds || best.peakMb > worst.peakMb * 1.5) {
            worst = best;
            worstName = d.name;
        }
    }
    std::printf("  the worst hand-made damage       %8.1f ms  %8.1f ms CPU  %7.1f MB  (%.2f x the time, %.2f x the memory; %s)\n",
                worst.seconds * 1e3, worst.cpuSeconds * 1e3, worst.peakMb, worst.seconds / intact.seconds,
                worst.peakMb / intact.peakMb, worstName.c_str());
    return 0;
}
