// Exports of the rolling buffer, VT_BENCH_HOURS long (1 unless set; e.g. 3), beside the
// ffmpeg command line doing the same job on the same files, in the same run. The buffer holds
// varied Korean speech over pink noise (tests/support/VariedSpeech.h: espeak-ng in several
// voices, rates and pitches, with pauses short and long; VT_BENCH_SEED picks another meeting),
// a different stream of it for the microphone and the speakers, in one-minute chunks written
// as the recorder writes them.
//   - one stream (ours: trimmed joins, re-encoded; ffmpeg: the concat demuxer decoding and
//     encoding again, and for reference its stream copy, which keeps every chunk's priming
//     and so runs long);
//   - one stretch of one long AAC file (both: packet copy);
//   - two streams mixed down (both: decode, mix, encode with the native "aac" encoder at
//     about 64 kbit/s mono, at the compositions' one quantiser weight; ffmpeg: amix).
// Ours runs with one encoder per usable core (run it under `taskset -c 0-7` for eight, `-c 0,1`
// for two) and with one (the continuous encoder). After the runs it prints per case the
// times, the ratio ours / ffmpeg and ours against the floor (ffmpeg's CPU time shared by the
// encoders), the peak resident memory of the composition, the samples the composed files
// declare and those ffmpeg decodes from them (goal: exactly the length), and the splice
// against the continuous encoding: the packets that differ (goal: none), whether the file
// made again is the same bytes, the error against the source over the whole file and the
// worst window of two frames either side of a frame boundary, where the seams are and what
// encoding twice around them costs.
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ChunkFile.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "Platform/Audio/SplicedAacEncoding.h"
#include "VellumtapeCore/Composition/AudioComposer.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Composition/CompositionReader.h"
#include "VellumtapeCore/Composition/SegmentExporter.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "tests/support/VariedSpeech.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <thread>

#include <sys/resource.h>

using namespace vt;

namespace {

constexpr double t0 = 1765000000;

// The length of the exports, in hours (VT_BENCH_HOURS).
double hours() {
    static const double h = [] {
        const double v = qEnvironmentVariable("VT_BENCH_HOURS", "1").toDouble();
        return v > 0 ? v : 1.0;
    }();
    return h;
}
double lengthSeconds() { return std::round(hours() * 3600); }
qint64 lengthSamples() { return qint64(lengthSeconds()) * 48000; }
int chunkCount() { return int(std::ceil(lengthSeconds() / 60)); }

// The meeting VT_BENCH_SEED picks (1 unless set).
uint64_t seed() { return qEnvironmentVariable("VT_BENCH_SEED", "1").toULongLong(); }

struct Fixture {
    QTemporaryDir dir;
    RingBufferStore buffer{dir.filePath("buffer")};
    QString hourFile;

    QString listFile(const QString& stream) const { return dir.filePath(stream + ".txt"); }

    Fixture() {
        // Each stream its own speech, the speakers' quieter.
        test::VariedSpeech::writeMeeting(2 * seed(), 2 * seed() + 1, buffer.streamDirectory("mic"),
                                         buffer.streamDirectory("sys"), t0, lengthSeconds());
        for (const QString stream : {"mic", "sys"}) {
            QFile list(listFile(stream));
            list.open(QIODevice::WriteOnly);
            for (int i = 0; i < chunkCount(); ++i)
                list.write(QStringLiteral("file '%1'\n")
                               .arg(buffer.streamDirectory(stream) + "/" + ChunkFile::bufferFileName(qint64((t0 + 60 * i) * 1000)))
                               .toUtf8());
        }
        // One long AAC file (as a long picked file would be), made by stream copy.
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
std::map<std::string, std::pair<double, double>> memory; // ours: resident MB before the run, peak during it

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMb(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Sets this process's peak resident size (VmHWM) back to what it holds now.
void resetPeakMemory() {
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void record(benchmark::State& state, const std::string& name, const std::function<void()>& job) {
    double best = 1e9;
    for (auto _ : state) {
        resetPeakMemory();
        const double before = statusMb("VmRSS:");
        QElapsedTimer t;
        const double cpuBefore = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
        t.start();
        job();
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        const double peak = statusMb("VmHWM:");
        if (!memory.count(name) || peak - before > memory[name].second - memory[name].first) memory[name] = {before, peak};
        if (s < best) cpu[name] = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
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
    if (!m) m = std::make_unique<FfmpegAudioMedia>(vt::test::ffmpegDecoder(), FfmpegAudioMedia::Encoding{threads});
    return *m;
}

std::string threadsName(int threads) {
    return threads > 0 ? std::to_string(threads) : std::to_string(FfmpegAudioMedia::usableCores());
}

QString oursFile(const char* job, int threads) {
    return fixture().dir.filePath(QStringLiteral("ours-%1-%2.m4a").arg(job).arg(threads));
}

void exportLength(const QStringList& streams, const char* job, benchmark::State& state) {
    auto& f = fixture();
    const int threads = int(state.range(0));
    const auto& media = mediaWith(threads);
    SegmentExporter exporter(f.buffer, media);
    record(state, std::string(job) + "@" + threadsName(threads), [&] {
        const auto comp = exporter.build({{t0, t0 + lengthSeconds()}}, streams);
        AudioExport::writeNow(media, comp, oursFile(job, threads));
    });
}

// Our compositions' encoder settings (AacEncoder::Coding::fixedQuality), for ffmpeg's encodes;
// the encoder's own 14 kHz low-pass stands in for the one ours runs in front of it.
const QStringList compositionCoding = {"-c:a",       "aac",     "-b:a",     "64k", "-q:a",   "1",
                                       "-aac_coder", "fast",    "-cutoff",  "14000", "-aac_pns", "0",
                                       "-flags",     "+bitexact"};

void BM_OneStream_Ours(benchmark::State& state) { exportLength({"mic"}, "one-stream", state); }
void BM_OneStream_FfmpegConcatEncode(benchmark::State& state) {
    auto& f = fixture();
    record(state, "one-stream-ffmpeg", [&] {
        runFfmpeg(QStringList{"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-ac", "1", "-ar", "48000"} +
                  compositionCoding + QStringList{f.dir.filePath("ff-one.m4a")});
    });
}
void BM_OneStream_FfmpegConcatCopy(benchmark::State& state) {
    auto& f = fixture();
    record(state, "one-stream-ffmpeg-copy", [&] {
        runFfmpeg({"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-c", "copy", f.dir.filePath("ff-copy-one.m4a")});
    });
}
void BM_OneFileCopy_Ours(benchmark::State& state) {
    auto& f = fixture();
    const auto& media = vt::test::ffmpegMedia();
    UploadLayout::Plan plan;
    plan.placements = {{QUrl::fromLocalFile(f.hourFile), 0, lengthSeconds(), 0, 0}};
    record(state, "one-file-copy", [&] {
        AudioExport::writeNow(media, AudioComposer::build(media, plan), f.dir.filePath("ours-copy.m4a"));
    });
}
void BM_OneFileCopy_Ffmpeg(benchmark::State& state) {
    auto& f = fixture();
    record(state, "one-file-copy-ffmpeg", [&] { runFfmpeg({"-i", f.hourFile, "-c", "copy", f.dir.filePath("ff-copy.m4a")}); });
}
void BM_TwoStreamsMix_Ours(benchmark::State& state) { exportLength({"mic", "sys"}, "mix", state); }
void BM_TwoStreamsMix_Ffmpeg(benchmark::State& state) {
    auto& f = fixture();
    record(state, "mix-ffmpeg", [&] {
        runFfmpeg(QStringList{"-f", "concat", "-safe", "0", "-i", f.listFile("mic"), "-f", "concat", "-safe", "0", "-i",
                   f.listFile("sys"), "-filter_complex", "amix=inputs=2:normalize=0", "-ac", "1", "-ar", "48000"} +
                  compositionCoding + QStringList{f.dir.filePath("ff-mix.m4a")});
    });
}

// Samples the file declares (its edit list: priming and padding excluded).
qint64 declaredSamples(const QString& path) {
    const auto d = vt::test::ffmpegMedia().audioDuration(path);
    return d ? std::llround(*d * 48000) : -1;
}

// Samples ffmpeg decodes from a file (its own reading of the edit list).
qint64 ffmpegDecodedSamples(const QString& path) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "48000", "-"});
    qint64 bytes = 0;
    while (p.waitForReadyRead(-1)) bytes += p.readAllStandardOutput().size();
    p.waitForFinished(-1);
    bytes += p.readAllStandardOutput().size();
    return p.exitCode() == 0 ? bytes / 2 : -1;
}

double dB(double error, double signal) { return 10 * std::log10(error / signal); }

// The spliced file against the continuous one (both decoded, against the composition's own
// samples), and the spliced file made again with its seams.
void reportQuality(const QStringList& streams, const char* job) {
    constexpr qint64 frame = 1024;
    auto& f = fixture();
    const QString timed = oursFile(job, 0), continuous = oursFile(job, 1);
    if (!QFile::exists(timed) || !QFile::exists(continuous)) return;
    SegmentExporter exporter(f.buffer, vt::test::ffmpegMedia());
    const auto comp = exporter.build({{t0, t0 + lengthSeconds()}}, streams);
    const qint64 length = comp.duration();
    const int threads = FfmpegAudioMedia::usableCores();

    // Made again as the export makes it (one encoder per usable core, the export's stretches),
    // with its seams: where idle encoders take over is a matter of their speed.
    const QString again = f.dir.filePath(QStringLiteral("ours-%1-again.m4a").arg(job));
    SplicedAacEncoding::Settings settings;
    settings.threads = threads;
    settings.stretchFrames = SplicedAacEncoding::stretchFor(length, threads);
    std::vector<SplicedAacEncoding::Seam> seams;
    if (threads > 1 && length > settings.stretchFrames)
        seams = SplicedAacEncoding::write(vt::test::ffmpegDecoder(), comp, again, settings);
    else
        QFile::copy(timed, again);
    std::printf("%-10s %d encoders:\n", job, threads);
    std::printf("           made again: %s bytes as the timed run's file\n", test::bytesOf(timed) == test::bytesOf(again) ? "the same" : "OTHER");

    // Packet for packet against the continuous encoding.
    const auto one = test::packetsOf(continuous);
    for (const auto& [name, path] : {std::pair{"timed run", timed}, std::pair{"made again", again}}) {
        const auto ours = test::packetsOf(path);
        std::vector<double> at;
        for (size_t k = 0; k < std::max(ours.size(), one.size()); ++k)
            if (k >= ours.size() || k >= one.size() || ours[k] != one[k]) at.push_back((double(k) - 1) * frame / 48000);
        std::printf("           packets of the %-10s file that differ from the one-encoder file's: %zu of %zu", name,
                    at.size(), one.size());
        for (size_t k = 0; k < std::min<size_t>(at.size(), 10); ++k) std::printf("%s%.2f s", k ? ", " : " (at ", at[k]);
        std::printf("%s\n", at.empty() ? "" : at.size() > 10 ? ", ...)" : ")");
    }

    // Where the seams are and what they cost: the later encoder reads from its boundary (one
    // that took over a little before it), the one before goes on to the cut and
    // `checkFrames` past it.
    const size_t planned = SplicedAacEncoding::boundaries(length, settings).size() - 1;
    std::vector<double> after;
    double twice = 0;
    for (const auto& seam : seams) {
        after.push_back(double(seam.cut - seam.boundary) / 48000);
        twice += double(seam.cut - seam.nextFrom + SplicedAacEncoding::checkFrames * frame) / 48000;
    }
    std::sort(after.begin(), after.end());
    if (!seams.empty())
        std::printf("           %zu seams (%zu stretches planned; idle encoders took over, or encoders were given up);\n"
                    "           cuts after their boundary (the later encoder's settling): median %.2f s, at most %.2f s;\n"
                    "           encoded twice around the seams: %.1f s of audio (%.2f %% of the length)\n",
                    seams.size(), planned, after[after.size() / 2], after.back(), twice, 100 * twice / (double(length) / 48000));

    // Against the source: the whole file, and the worst window of two frames either side of
    // a frame boundary (where the spliced file is furthest behind the continuous one).
    CompositionReader source(vt::test::ffmpegDecoder(), comp);
    AudioDecoding::Options window;
    window.duration = double(length) / 48000;
    auto a = vt::test::ffmpegDecoder().open(timed, window);
    auto b = vt::test::ffmpegDecoder().open(continuous, window);
    if (!a || !b) return;
    std::vector<double> sig, ea, eb; // per frame
    std::vector<float> s(static_cast<size_t>(frame)), x(s), y(s);
    for (;;) {
        const qint64 n = source.read(s.data(), frame);
        if (n <= 0 || a->read(x.data(), n) != n || b->read(y.data(), n) != n) break;
        double ss = 0, da = 0, db = 0;
        for (qint64 i = 0; i < n; ++i) {
            const double v = s[size_t(i)];
            ss += v * v;
            da += (x[size_t(i)] - v) * (x[size_t(i)] - v);
            db += (y[size_t(i)] - v) * (y[size_t(i)] - v);
        }
        sig.push_back(ss);
        ea.push_back(da);
        eb.push_back(db);
    }
    double worst = -1e9, worstAt = 0, worstA = 0, worstB = 0;
    for (size_t k = 2; k + 2 <= sig.size(); ++k) {
        const double ss = sig[k - 2] + sig[k - 1] + sig[k] + sig[k + 1];
        const double da = ea[k - 2] + ea[k - 1] + ea[k] + ea[k + 1], db = eb[k - 2] + eb[k - 1] + eb[k] + eb[k + 1];
        if (ss <= 0) continue;
        const double excess = da == db ? 0 : dB(da + 1e-20, db + 1e-20);
        if (excess > worst) {
            worst = excess;
            worstAt = double(k) * frame / 48000;
            worstA = dB(da + 1e-20, ss);
            worstB = dB(db + 1e-20, ss);
        }
    }
    const auto total = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); };
    std::printf("           error against the source: spliced %.2f dB, one encoder %.2f dB (difference %+.2f dB);\n"
                "           worst window of ±2 frames: %+.2f dB at %.2f s (%.2f against %.2f dB)\n",
                dB(total(ea), total(sig)), dB(total(eb), total(sig)), dB(total(ea), total(eb)), worst, worstAt, worstA, worstB);
}

} // namespace

// Argument: encoders at once (0 = one per usable core; 1 = the continuous encode the splice is held against).
BENCHMARK(BM_OneStream_Ours)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_OneStream_FfmpegConcatEncode)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OneStream_Ours)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OneStream_FfmpegConcatCopy)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_OneFileCopy_Ours)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_OneFileCopy_Ffmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_TwoStreamsMix_Ours)->Arg(0)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_TwoStreamsMix_Ffmpeg)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TwoStreamsMix_Ours)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string loadBefore = loadAverage();
    const double coresBefore = effectiveCores();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto ratio = [](const std::string& ours, const std::string& theirs) {
        if (!seconds.count(ours) || !seconds.count(theirs)) return;
        // Cores busy: the CPU time of the run over its wall time.
        std::printf("%-15s ours %7.2f s (cpu %6.1f s, %.1f cores busy)  %-22s %7.2f s (cpu %6.1f s)  ratio %.3f",
                    ours.c_str(), seconds[ours], cpu[ours], cpu[ours] / seconds[ours], theirs.c_str(), seconds[theirs],
                    cpu[theirs], seconds[ours] / seconds[theirs]);
        if (memory.count(ours))
            std::printf("  peak RSS %.0f MB (+%.0f over %.0f)", memory[ours].second, memory[ours].second - memory[ours].first,
                        memory[ours].first);
        std::printf("\n");
    };
    const std::string all = threadsName(0);
    std::printf("\n%g h, best run each (ratio = ours / ffmpeg command line; @N = N encoders at once), %d usable cores,\n"
                "load average before %s, after %s; cores this process got (busy threads) before %.1f, after %.1f:\n",
                hours(), FfmpegAudioMedia::usableCores(), loadBefore.c_str(), loadAverage().c_str(), coresBefore,
                effectiveCores());
    for (const std::string& n : {all, std::string("1")}) {
        ratio("one-stream@" + n, "one-stream-ffmpeg");
        ratio("one-stream@" + n, "one-stream-ffmpeg-copy");
        ratio("mix@" + n, "mix-ffmpeg");
    }
    ratio("one-file-copy", "one-file-copy-ffmpeg");
    // The floor: ffmpeg's CPU time for the same job shared out evenly by as many encoders.
    const int encoders = FfmpegAudioMedia::usableCores();
    std::printf("\nAgainst the floor (ffmpeg's CPU time / %d encoders):\n", encoders);
    for (const auto& [ours, theirs] : {std::pair{"one-stream@" + all, std::string("one-stream-ffmpeg")}, std::pair{"mix@" + all, std::string("mix-ffmpeg")}})
        if (seconds.count(ours) && cpu.count(theirs))
            std::printf("  %-15s %.2f s against a floor of %.2f s: %.2f x\n", ours.c_str(), seconds[ours],
                        cpu[theirs] / encoders, seconds[ours] / (cpu[theirs] / encoders));
    std::printf("\nPeak resident memory during each of ours (the first run of a process counts most: later ones\n"
                "reuse what earlier ones left to the allocator):\n");
    for (const auto& [name, mb] : memory)
        std::printf("  %-15s peak %4.0f MB, %+4.0f MB over the %.0f MB before it\n", name.c_str(), mb.second,
                    mb.second - mb.first, mb.first);
    const qint64 goal = lengthSamples();
    std::printf("\nSamples declared by the composed files and decoded from them by ffmpeg (goal: exactly %lld):\n",
                (long long)goal);
    for (const char* job : {"one-stream", "mix"})
        for (int threads : {0, 1}) {
            const QString path = oursFile(job, threads);
            if (!QFile::exists(path)) continue;
            const qint64 n = declaredSamples(path), decoded = ffmpegDecodedSamples(path);
            std::printf("  %-10s @%-2s declared %lld, ffmpeg decodes %lld: %s\n", job, threadsName(threads).c_str(),
                        (long long)n, (long long)decoded, n == goal && decoded == goal ? "exact" : "WRONG");
        }
    const QString chunk = fixture().buffer.streamDirectory("mic") + "/" + ChunkFile::bufferFileName(qint64(t0 * 1000));
    const qint64 chunkDeclared = declaredSamples(chunk), chunkDecoded = ffmpegDecodedSamples(chunk);
    std::printf("  a fixture chunk (60 s given to the chunk writer): declared %lld, ffmpeg decodes %lld: %s\n",
                (long long)chunkDeclared, (long long)chunkDecoded, chunkDeclared == chunkDecoded ? "same" : "DIFFERENT");
    if (QFile::exists(fixture().dir.filePath("ff-copy-one.m4a")))
        std::printf("  ffmpeg concat copy: %lld (%+.3f s)\n", (long long)declaredSamples(fixture().dir.filePath("ff-copy-one.m4a")),
                    double(declaredSamples(fixture().dir.filePath("ff-copy-one.m4a")) - goal) / 48000);
    std::printf("\nThe splice against the continuous encoding (decoded, against the composition's own samples):\n");
    reportQuality({"mic"}, "one-stream");
    reportQuality({"mic", "sys"}, "mix");
    return 0;
}
