// Exports of one hour of the rolling buffer, beside the ffmpeg command line doing the same
// job on the same files:
//   - one stream of 60 one-minute chunks (ours: trimmed joins, re-encoded; ffmpeg: the
//     concat demuxer's stream copy, which keeps every chunk's priming and padding);
//   - one stretch of one hour-long AAC file (both: packet copy);
//   - two streams mixed down (both: decode, mix, encode with the native "aac" encoder at
//     64 kbit/s mono).
// Prints the ratio ours / ffmpeg for each job after the runs.
#include "Audio/AacFileWriter.h"
#include "Audio/AudioComposer.h"
#include "Audio/AudioExport.h"
#include "Audio/ChunkFile.h"
#include "Audio/FfmpegAudioMedia.h"
#include "Audio/SegmentExporter.h"
#include "Stores/RingBufferStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>

using namespace vt;

namespace {

constexpr double t0 = 1765000000;

struct Fixture {
    QTemporaryDir dir;
    RingBufferStore buffer{dir.filePath("buffer")};
    QString hourFile;

    QString listFile(const QString& stream) const { return dir.filePath(stream + ".txt"); }

    Fixture() {
        // Speech-like test signals: noise bursts under a wandering tone, different per stream.
        for (const QString stream : {"mic", "sys"}) {
            QDir().mkpath(buffer.streamDirectory(stream));
            const QString first = buffer.streamDirectory(stream) + "/" + ChunkFile::bufferFileName(qint64(t0 * 1000));
            {
                AacFileWriter w(first);
                std::mt19937 rng(stream == "mic" ? 1 : 2);
                std::normal_distribution<float> noise(0, 0.05f);
                std::vector<float> s(48000);
                const double f = stream == "mic" ? 180 : 260;
                for (int sec = 0; sec < 60; ++sec) {
                    for (size_t i = 0; i < s.size(); ++i) {
                        const double t = sec + double(i) / 48000;
                        const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.7 * t);
                        s[i] = float(env * (0.2 * std::sin(2 * std::numbers::pi * f * (1 + 0.1 * std::sin(t)) * t)) + noise(rng) * env);
                    }
                    w.write(s.data(), qint64(s.size()));
                }
                w.finish();
            }
            QFile list(listFile(stream));
            list.open(QIODevice::WriteOnly);
            for (int i = 0; i < 60; ++i) {
                const QString path =
                    buffer.streamDirectory(stream) + "/" + ChunkFile::bufferFileName(qint64((t0 + 60 * i) * 1000));
                if (i > 0) QFile::copy(first, path);
                list.write(QStringLiteral("file '%1'\n").arg(path).toUtf8());
            }
        }
        // One hour-long AAC file (as a long picked file would be), made by stream copy.
        hourFile = dir.filePath("hour.m4a");
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", listFile("mic"), "-c", "copy", hourFile});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::map<std::string, double> seconds; // best wall time per benchmark

void record(benchmark::State& state, const std::string& name, const std::function<void()>& job) {
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        job();
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        best = std::min(best, s);
    }
    seconds[name] = best;
}

void runFfmpeg(const QStringList& args) {
    const int rc = QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y"} + args);
    if (rc != 0) std::fprintf(stderr, "ffmpeg failed: %d\n", rc);
}

void BM_OneStreamHour_Ours(benchmark::State& state) {
    auto& f = fixture();
    SegmentExporter exporter(f.buffer, FfmpegAudioMedia::shared());
    const QString out = f.dir.filePath("ours-one.m4a");
    record(state, "one-stream", [&] {
        const auto comp = exporter.build({{t0, t0 + 3600}}, {"mic"});
        AudioExport::writeNow(FfmpegAudioMedia::shared(), comp, out);
    });
}
void BM_OneStreamHour_FfmpegConcatCopy(benchmark::State& state) {
    auto& f = fixture();
    record(state, "one-stream-ffmpeg", [&] {
        runFfmpeg({"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-c", "copy", f.dir.filePath("ff-one.m4a")});
    });
}
void BM_OneFileHourCopy_Ours(benchmark::State& state) {
    auto& f = fixture();
    const auto& media = FfmpegAudioMedia::shared();
    UploadLayout::Plan plan;
    plan.placements = {{QUrl::fromLocalFile(f.hourFile), 0, 3600, 0, 0}};
    record(state, "one-file-copy", [&] {
        AudioExport::writeNow(media, AudioComposer::build(media, plan), f.dir.filePath("ours-copy.m4a"));
    });
}
void BM_OneFileHourCopy_Ffmpeg(benchmark::State& state) {
    auto& f = fixture();
    record(state, "one-file-copy-ffmpeg", [&] { runFfmpeg({"-i", f.hourFile, "-c", "copy", f.dir.filePath("ff-copy.m4a")}); });
}
void BM_TwoStreamsHourMix_Ours(benchmark::State& state) {
    auto& f = fixture();
    SegmentExporter exporter(f.buffer, FfmpegAudioMedia::shared());
    const QString out = f.dir.filePath("ours-mix.m4a");
    record(state, "mix", [&] {
        const auto comp = exporter.build({{t0, t0 + 3600}}, {"mic", "sys"});
        AudioExport::writeNow(FfmpegAudioMedia::shared(), comp, out);
    });
}
void BM_TwoStreamsHourMix_Ffmpeg(benchmark::State& state) {
    auto& f = fixture();
    record(state, "mix-ffmpeg", [&] {
        runFfmpeg({"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-f", "concat", "-safe", "0", "-i",
                   f.listFile("sys"), "-filter_complex", "amix=inputs=2:normalize=0", "-ac", "1", "-ar", "48000",
                   "-c:a", "aac", "-b:a", "64k", f.dir.filePath("ff-mix.m4a")});
    });
}

} // namespace

BENCHMARK(BM_OneStreamHour_Ours)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_OneStreamHour_FfmpegConcatCopy)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_OneFileHourCopy_Ours)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_OneFileHourCopy_Ffmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_TwoStreamsHourMix_Ours)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_TwoStreamsHourMix_Ffmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](const char* ours, const char* theirs) {
        if (!seconds.count(ours) || !seconds.count(theirs)) return;
        std::printf("%-16s ours %7.2f s  ffmpeg %7.2f s  ratio %.2f\n", ours, seconds[ours], seconds[theirs],
                    seconds[ours] / seconds[theirs]);
    };
    std::printf("\nOne hour, best run each (ratio = ours / ffmpeg command line):\n");
    ratio("one-stream", "one-stream-ffmpeg");
    ratio("one-file-copy", "one-file-copy-ffmpeg");
    ratio("mix", "mix-ffmpeg");
    return 0;
}
