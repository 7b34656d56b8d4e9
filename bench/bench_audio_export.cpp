// Exports of one hour of the rolling buffer, beside the ffmpeg command line doing the same
// job on the same files, in the same run:
//   - one stream of 60 one-minute chunks (ours: trimmed joins, re-encoded; ffmpeg: the
//     concat demuxer decoding and encoding again, and for reference its stream copy, which
//     keeps every chunk's priming and padding and so runs long);
//   - one stretch of one hour-long AAC file (both: packet copy);
//   - two streams mixed down (both: decode, mix, encode with the native "aac" encoder at
//     64 kbit/s mono; ffmpeg: amix).
// Ours runs with one encoder per usable core, with 2 encoders, and with one (the single
// continuous encoder). After the runs it prints the ratios ours / ffmpeg, the sample
// counts of the composed files (goal: exactly 60 × 2,880,000), and the splice's quality:
// the error of the spliced and of the continuous file against the source (goal: within
// 0.5 dB of each other) and the largest sample step at each seam against the source's.
#include "Audio/AacFileWriter.h"
#include "Audio/ChunkFile.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "Audio/FfmpegAudioMedia.h"
#include "Audio/SplicedAacEncoding.h"
#include "Composition/AudioComposer.h"
#include "Composition/AudioExport.h"
#include "Composition/CompositionReader.h"
#include "Composition/SegmentExporter.h"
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
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <thread>

#include <sys/resource.h>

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
std::map<std::string, double> cpu;     // CPU time of that run: every thread of ours, or the ffmpeg child

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void record(benchmark::State& state, const std::string& name, const std::function<void()>& job) {
    double best = 1e9;
    for (auto _ : state) {
        QElapsedTimer t;
        const double before = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
        t.start();
        job();
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        if (s < best) cpu[name] = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN) - before;
        best = std::min(best, s);
    }
    seconds[name] = best;
}

// How many cores this process gets right now: the same busy work on one thread and on one
// thread per usable core (on a shared machine the scheduler may give far fewer than there are).
double effectiveCores() {
    const auto spin = [](int threads) {
        QElapsedTimer t;
        t.start();
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([] {
                volatile double x = 0;
                for (long k = 0; k < 200000000; ++k) x = x + double(k) * 1e-9;
            });
        for (auto& w : workers) w.join();
        return double(t.nsecsElapsed()) / 1e9;
    };
    const int n = FfmpegAudioMedia::usableCores();
    const double one = spin(1);
    return n * one / spin(n);
}

std::string loadAverage() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : std::string("?");
}

void runFfmpeg(const QStringList& args) {
    const int rc = QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y"} + args);
    if (rc != 0) std::fprintf(stderr, "ffmpeg failed: %d\n", rc);
}

// Encoders at once: 0 = one per usable core.
const FfmpegAudioMedia& mediaWith(int threads) {
    static std::map<int, std::unique_ptr<FfmpegAudioMedia>> made;
    auto& m = made[threads];
    if (!m) m = std::make_unique<FfmpegAudioMedia>(FfmpegAudioDecoder::shared(), FfmpegAudioMedia::Encoding{threads});
    return *m;
}

std::string threadsName(int threads) {
    return threads > 0 ? std::to_string(threads) : std::to_string(FfmpegAudioMedia::usableCores());
}

QString oursFile(const char* job, int threads) {
    return fixture().dir.filePath(QStringLiteral("ours-%1-%2.m4a").arg(job).arg(threads));
}

void exportHour(const QStringList& streams, const char* job, benchmark::State& state) {
    auto& f = fixture();
    const int threads = int(state.range(0));
    const auto& media = mediaWith(threads);
    SegmentExporter exporter(f.buffer, media);
    record(state, std::string(job) + "@" + threadsName(threads), [&] {
        const auto comp = exporter.build({{t0, t0 + 3600}}, streams);
        AudioExport::writeNow(media, comp, oursFile(job, threads));
    });
}

void BM_OneStreamHour_Ours(benchmark::State& state) { exportHour({"mic"}, "one-stream", state); }
void BM_OneStreamHour_FfmpegConcatEncode(benchmark::State& state) {
    auto& f = fixture();
    record(state, "one-stream-ffmpeg", [&] {
        runFfmpeg({"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-ac", "1", "-ar", "48000", "-c:a", "aac",
                   "-b:a", "64k", f.dir.filePath("ff-one.m4a")});
    });
}
void BM_OneStreamHour_FfmpegConcatCopy(benchmark::State& state) {
    auto& f = fixture();
    record(state, "one-stream-ffmpeg-copy", [&] {
        runFfmpeg({"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-c", "copy", f.dir.filePath("ff-copy-one.m4a")});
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
void BM_TwoStreamsHourMix_Ours(benchmark::State& state) { exportHour({"mic", "sys"}, "mix", state); }
void BM_TwoStreamsHourMix_Ffmpeg(benchmark::State& state) {
    auto& f = fixture();
    record(state, "mix-ffmpeg", [&] {
        runFfmpeg({"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-f", "concat", "-safe", "0", "-i",
                   f.listFile("sys"), "-filter_complex", "amix=inputs=2:normalize=0", "-ac", "1", "-ar", "48000",
                   "-c:a", "aac", "-b:a", "64k", f.dir.filePath("ff-mix.m4a")});
    });
}

// Samples the file declares (its edit list: priming and padding excluded).
qint64 declaredSamples(const QString& path) {
    const auto d = FfmpegAudioMedia::shared().audioDuration(path);
    return d ? std::llround(*d * 48000) : -1;
}

// Reads several sources in step, a block at a time, each block preceded by the last
// `carry` samples of the one before (so that a window around a point near a block's start
// is whole).
struct Lockstep {
    static constexpr qint64 carry = 4096;
    std::vector<std::function<qint64(float*, qint64)>> sources;
    std::vector<std::vector<float>> buffers;
    qint64 base = 0; // timeline position of the current block's first sample
    qint64 end = 0;  // one past its last

    bool next(qint64 block) {
        buffers.resize(sources.size());
        qint64 got = block;
        size_t kept = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            auto& b = buffers[i];
            kept = std::min(size_t(carry), b.size());
            b.erase(b.begin(), b.end() - qint64(kept));
            b.resize(kept + size_t(block));
            got = std::min(got, std::max<qint64>(0, sources[i](b.data() + kept, block)));
        }
        for (auto& b : buffers) b.resize(kept + size_t(got));
        base = end;
        end += got;
        return got > 0;
    }
    // Sample at timeline position p of source i (p within the buffer).
    float at(size_t i, qint64 p) const { return buffers[i][size_t(p - (end - qint64(buffers[i].size())))]; }
    qint64 first() const { return end - qint64(buffers[0].size()); }
};

void reportQuality(const QStringList& streams, const char* job, int splicedThreads) {
    auto& f = fixture();
    const QString spliced = oursFile(job, splicedThreads), continuous = oursFile(job, 1);
    if (!QFile::exists(spliced) || !QFile::exists(continuous)) return;
    SegmentExporter exporter(f.buffer, FfmpegAudioMedia::shared());
    const auto comp = exporter.build({{t0, t0 + 3600}}, streams);
    const qint64 length = comp.duration();
    CompositionReader source(FfmpegAudioDecoder::shared(), comp);
    AudioDecoding::Options window;
    window.duration = double(length) / 48000;
    auto a = FfmpegAudioDecoder::shared().open(spliced, window);
    auto b = FfmpegAudioDecoder::shared().open(continuous, window);
    if (!a || !b) return;
    Lockstep in;
    in.sources = {[&](float* out, qint64 n) { return source.read(out, n); },
                  [&](float* out, qint64 n) { return a->read(out, n); },
                  [&](float* out, qint64 n) { return b->read(out, n); }};
    const qint64 stretch = SplicedAacEncoding::stretchFor(length, splicedThreads > 0 ? splicedThreads : FfmpegAudioMedia::usableCores());
    double sig = 0, errA = 0, errB = 0;
    double worstSeamA = -200, worstSeamB = -200; // error around a seam, dB
    float worstStepExcess = -1, worstStepSource = 0, worstStepSpliced = 0, worstStepExcessContinuous = -1;
    int seams = 0;
    while (in.next(1 << 20)) {
        for (qint64 p = in.base; p < in.end; ++p) {
            const double s = in.at(0, p), da = in.at(1, p) - s, db = in.at(2, p) - s;
            sig += s * s;
            errA += da * da;
            errB += db * db;
        }
        // Seams whose window's right edge lies in this block.
        for (qint64 seam = (std::max<qint64>(0, in.base - 2048) / stretch + 1) * stretch; seam < length; seam += stretch) {
            if (seam + 2048 > in.end || seam - 2048 < in.first()) break;
            double ss = 0, ea = 0, eb = 0;
            for (qint64 p = seam - 2048; p < seam + 2048; ++p) {
                const double s = in.at(0, p);
                ss += s * s;
                ea += (in.at(1, p) - s) * (in.at(1, p) - s);
                eb += (in.at(2, p) - s) * (in.at(2, p) - s);
            }
            worstSeamA = std::max(worstSeamA, 10 * std::log10(ea / ss));
            worstSeamB = std::max(worstSeamB, 10 * std::log10(eb / ss));
            float stepS = 0, stepA = 0, stepB = 0;
            for (qint64 p = seam - 63; p < seam + 64; ++p) {
                stepS = std::max(stepS, std::fabs(in.at(0, p) - in.at(0, p - 1)));
                stepA = std::max(stepA, std::fabs(in.at(1, p) - in.at(1, p - 1)));
                stepB = std::max(stepB, std::fabs(in.at(2, p) - in.at(2, p - 1)));
            }
            worstStepExcessContinuous = std::max(worstStepExcessContinuous, stepB - stepS);
            if (stepA - stepS > worstStepExcess) {
                worstStepExcess = stepA - stepS;
                worstStepSource = stepS;
                worstStepSpliced = stepA;
            }
            ++seams;
        }
    }
    const double dbA = 10 * std::log10(errA / sig), dbB = 10 * std::log10(errB / sig);
    std::printf("%-10s error vs source: spliced (%d encoders) %.2f dB, continuous %.2f dB, difference %+.2f dB (goal: within 0.5)\n",
                job, splicedThreads > 0 ? splicedThreads : FfmpegAudioMedia::usableCores(), dbA, dbB, dbA - dbB);
    std::printf("%-10s %d seams: worst error around a seam (±2048 samples) spliced %.1f dB, continuous at the same places %.1f dB;\n"
                "           largest step within ±64 samples of a seam beyond the source's: spliced %+.4f (%.4f against %.4f),\n"
                "           continuous at the same places %+.4f\n",
                job, seams, worstSeamA, worstSeamB, worstStepExcess, worstStepSpliced, worstStepSource,
                worstStepExcessContinuous);
}

} // namespace

// Argument: encoders at once (0 = one per usable core).
BENCHMARK(BM_OneStreamHour_Ours)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_OneStreamHour_FfmpegConcatEncode)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OneStreamHour_Ours)->Arg(2)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OneStreamHour_FfmpegConcatCopy)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_OneFileHourCopy_Ours)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_OneFileHourCopy_Ffmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_TwoStreamsHourMix_Ours)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_TwoStreamsHourMix_Ffmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TwoStreamsHourMix_Ours)->Arg(2)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string loadBefore = loadAverage();
    const double coresBefore = effectiveCores();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](const std::string& ours, const std::string& theirs) {
        if (!seconds.count(ours) || !seconds.count(theirs)) return;
        std::printf("%-15s ours %6.2f s (cpu %6.1f s)  %-22s %6.2f s (cpu %5.1f s)  ratio %.2f\n", ours.c_str(),
                    seconds[ours], cpu[ours], theirs.c_str(), seconds[theirs], cpu[theirs], seconds[ours] / seconds[theirs]);
    };
    const std::string all = threadsName(0);
    std::printf("\nOne hour, best run each (ratio = ours / ffmpeg command line; @N = N encoders at once), %d usable cores,\n"
                "load average before %s, after %s; cores this process got (busy threads) before %.1f, after %.1f:\n",
                FfmpegAudioMedia::usableCores(), loadBefore.c_str(), loadAverage().c_str(), coresBefore, effectiveCores());
    for (const std::string& n : {all, std::string("2"), std::string("1")}) {
        ratio("one-stream@" + n, "one-stream-ffmpeg");
        ratio("one-stream@" + n, "one-stream-ffmpeg-copy");
        ratio("mix@" + n, "mix-ffmpeg");
    }
    ratio("one-file-copy", "one-file-copy-ffmpeg");
    const qint64 goal = 60 * qint64(2880000);
    std::printf("\nSamples declared by the composed files (goal: exactly %lld):\n", (long long)goal);
    for (const char* job : {"one-stream", "mix"})
        for (int threads : {0, 2, 1}) {
            const QString path = oursFile(job, threads);
            if (!QFile::exists(path)) continue;
            const qint64 n = declaredSamples(path);
            std::printf("  %-10s @%-2s %lld %s\n", job, threadsName(threads).c_str(), (long long)n, n == goal ? "exact" : "WRONG");
        }
    if (QFile::exists(fixture().dir.filePath("ff-copy-one.m4a")))
        std::printf("  ffmpeg concat copy: %lld (%+.3f s)\n", (long long)declaredSamples(fixture().dir.filePath("ff-copy-one.m4a")),
                    double(declaredSamples(fixture().dir.filePath("ff-copy-one.m4a")) - goal) / 48000);
    std::printf("\nQuality of the splice (decoded, against the composition's own samples):\n");
    reportQuality({"mic"}, "one-stream", 0);
    reportQuality({"mic", "sys"}, "mix", 0);
    return 0;
}
