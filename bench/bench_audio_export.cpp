// Exports of the rolling buffer, VT_BENCH_HOURS long (1 unless set; e.g. 3), beside the
// ffmpeg command line doing the same job on the same files, in the same run:
//   - one stream of one-minute chunks, written as the recorder writes them (ours: trimmed
//     joins, re-encoded; ffmpeg: the concat demuxer decoding and encoding again, and for
//     reference its stream copy, which keeps every chunk's priming and so runs long);
//   - one stretch of one long AAC file (both: packet copy);
//   - two streams mixed down (both: decode, mix, encode with the native "aac" encoder at
//     about 64 kbit/s mono, at the compositions' one quantiser weight; ffmpeg: amix).
// Ours runs with one encoder per usable core (run it under `taskset -c 0,1` for two) and
// with one (the single continuous encoder). After the runs it prints per case the times
// and ratio ours / ffmpeg, the peak resident memory of the composition, the samples the
// composed files declare and those ffmpeg decodes from them (goal: exactly the length),
// and the splice's quality against the continuous encode: the error against the source
// over the whole file and over the frames around the seams (all of them and the worst one,
// each beside the same windows midway between the seams, where no seam is and the spliced
// file differs from the continuous one by chance), the two frames from each cut on against
// the encoder after it alone (what the seam itself adds), the share of frames away from the seams
// that equal the continuous encode's, and the largest sample step at a seam.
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
                AacFileWriter w(first, AacFileWriter::Kind::chunk);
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
            for (int i = 0; i < chunkCount(); ++i) {
                const QString path =
                    buffer.streamDirectory(stream) + "/" + ChunkFile::bufferFileName(qint64((t0 + 60 * i) * 1000));
                if (i > 0) QFile::copy(first, path);
                list.write(QStringLiteral("file '%1'\n").arg(path).toUtf8());
            }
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
    if (!m) m = std::make_unique<FfmpegAudioMedia>(FfmpegAudioDecoder::shared(), FfmpegAudioMedia::Encoding{threads});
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
    const auto& media = FfmpegAudioMedia::shared();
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

// Writes the spliced file of `comp` as the export does (one encoder per usable core, the
// export's stretches) and returns its seams: where it goes over from one encoder to the
// next (none when one encoder does it all). The encoders are deterministic, but where idle ones take
// over from busy ones depends on their speed: the file is the timed run's where no
// stretch was split, and differs from it around the splits otherwise.
std::vector<SplicedAacEncoding::Seam> splicedWithCuts(const AudioComposition& comp, const QString& path) {
    const qint64 length = comp.duration();
    SplicedAacEncoding::Settings settings;
    settings.threads = FfmpegAudioMedia::usableCores();
    settings.stretchFrames = SplicedAacEncoding::stretchFor(length, settings.threads);
    if (settings.threads <= 1 || length <= settings.stretchFrames) return {};
    const auto seams = SplicedAacEncoding::write(FfmpegAudioDecoder::shared(), comp, path, settings);
    const size_t planned = SplicedAacEncoding::boundaries(length, settings).size() - 1;
    int moved = 0;
    qint64 farthest = 0;
    for (const auto& seam : seams) {
        moved += seam.cut != seam.boundary;
        farthest = std::max(farthest, std::abs(seam.cut - seam.boundary));
    }
    std::printf("  %zu stretches (%zu planned, the rest taken over by idle encoders); %d of %zu cuts moved off the "
                "boundary to where the two encoders agree best, the farthest by %lld frames\n",
                seams.size() + 1, planned, moved, seams.size(), (long long)(farthest / 1024));
    return seams;
}

// The two frames from each seam's cut on as the encoder after it makes them alone: one
// encoder fed what that encoder read, from the same sample, up to a frame past them. The
// file holds that encoder's frames from the cut on, so where they differ, the seam did it.
std::vector<std::vector<float>> nextAlone(const AudioComposition& comp, const std::vector<SplicedAacEncoding::Seam>& seams) {
    constexpr qint64 frame = 1024;
    const QString path = fixture().dir.filePath("alone.m4a");
    std::vector<std::vector<float>> out;
    for (const auto& seam : seams) {
        QFile::remove(path);
        {
            AacFileWriter w(path);
            CompositionReader reader(FfmpegAudioDecoder::shared(), comp);
            reader.seek(seam.nextFrom);
            std::vector<float> block(16384);
            for (qint64 left = seam.cut + 3 * frame - seam.nextFrom; left > 0;) {
                const qint64 n = reader.read(block.data(), std::min<qint64>(left, qint64(block.size())));
                if (n <= 0) break;
                w.write(block.data(), n);
                left -= n;
            }
            w.finish();
        }
        const auto d = FfmpegAudioDecoder::shared().decode(path);
        const auto from = size_t(seam.cut - seam.nextFrom);
        if (!d || d->samples.size() < from + 2 * frame) out.emplace_back();
        else out.emplace_back(d->samples.begin() + qint64(from), d->samples.begin() + qint64(from + 2 * frame));
    }
    return out;
}

double dB(double error, double signal) { return 10 * std::log10(error / signal); }

// Error against the source of the spliced (a) and continuous (b) files over a set of
// windows, in all and for the window where the spliced file fares worst against the
// continuous one. The sources of `in` are the source, spliced and continuous.
struct WindowErrors {
    double sig = 0, a = 0, b = 0;
    double worstExcess = -200, worstA = 0, worstB = 0;

    void add(const Lockstep& in, qint64 from, qint64 to) {
        double ss = 0, ea = 0, eb = 0;
        for (qint64 p = from; p < to; ++p) {
            const double s = in.at(0, p);
            ss += s * s;
            ea += (in.at(1, p) - s) * (in.at(1, p) - s);
            eb += (in.at(2, p) - s) * (in.at(2, p) - s);
        }
        sig += ss;
        a += ea;
        b += eb;
        if (dB(ea, eb) > worstExcess) {
            worstExcess = dB(ea, eb);
            worstA = dB(ea, ss);
            worstB = dB(eb, ss);
        }
    }
};

void reportQuality(const QStringList& streams, const char* job) {
    auto& f = fixture();
    const QString timed = oursFile(job, 0), continuous = oursFile(job, 1);
    if (!QFile::exists(timed) || !QFile::exists(continuous)) return;
    SegmentExporter exporter(f.buffer, FfmpegAudioMedia::shared());
    const auto comp = exporter.build({{t0, t0 + lengthSeconds()}}, streams);
    const qint64 length = comp.duration();
    const QString spliced = f.dir.filePath(QStringLiteral("ours-%1-cuts.m4a").arg(job));
    const auto splice = splicedWithCuts(comp, spliced);
    std::vector<qint64> seams;
    for (const auto& seam : splice) seams.push_back(seam.cut);
    const auto alone = nextAlone(comp, splice);
    if (!QFile::exists(spliced)) QFile::copy(timed, spliced);
    {
        QFile a(timed), b(spliced);
        if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() != b.readAll())
            std::printf("%-10s the timed export and the one written again differ (where idle encoders took over)\n", job);
    }
    // The chance reference: the same windows midway between the seams, where one encoder
    // made every frame; the spliced file differs from the continuous one there by chance.
    std::vector<qint64> middles;
    for (size_t k = 0; k <= seams.size(); ++k) {
        const qint64 a = k == 0 ? 0 : seams[k - 1], b = k == seams.size() ? length : seams[k];
        if (!seams.empty()) middles.push_back((a + b) / 2 / 1024 * 1024);
    }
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
    const int threads = FfmpegAudioMedia::usableCores();
    constexpr qint64 frame = 1024, near = 2 * frame; // "around a seam": the two frames either side
    double sig = 0, errA = 0, errB = 0;             // whole file
    WindowErrors atSeams;                           // around the seams
    float worstStepExcess = -1, worstStepSource = 0, worstStepSpliced = 0, worstStepExcessContinuous = -1;
    qint64 farFrames = 0, farEqual = 0; // frames away from the seams, and those equal to the continuous encode's within 0.1 %
    size_t nextSeam = 0;                // the first seam whose window is not measured yet
    WindowErrors midway;                // the same windows midway between seams
    double ownSpliced = 0, ownAlone = 0, worstOwn = -200; // from each cut on, against the next encoder alone
    size_t nextMiddle = 0;
    while (in.next(1 << 20)) {
        for (qint64 p = in.base; p < in.end; ++p) {
            const double s = in.at(0, p), da = in.at(1, p) - s, db = in.at(2, p) - s;
            sig += s * s;
            errA += da * da;
            errB += db * db;
        }
        for (qint64 start = in.base; start + frame <= in.end; start += frame) {
            const auto it = std::lower_bound(seams.begin(), seams.end(), start - near);
            if (it != seams.end() && *it < start + frame + near) continue;
            double diff = 0, ref = 0;
            for (qint64 p = start; p < start + frame; ++p) {
                diff += (in.at(1, p) - in.at(2, p)) * (in.at(1, p) - in.at(2, p));
                ref += in.at(2, p) * in.at(2, p);
            }
            ++farFrames;
            if (diff <= 0.001 * ref) ++farEqual;
        }
        for (; nextMiddle < middles.size(); ++nextMiddle) {
            const qint64 mid = middles[nextMiddle];
            if (mid + near > in.end) break;
            midway.add(in, std::max<qint64>(in.first(), mid - near), mid + near);
        }
        for (; nextSeam < seams.size(); ++nextSeam) {
            const qint64 seam = seams[nextSeam];
            if (seam + near > in.end) break;
            atSeams.add(in, seam - near, seam + near);
            // The seam's own part: the two frames from the cut on against the next encoder's alone.
            if (alone[nextSeam].size() == size_t(2 * frame)) {
                double ea = 0, eb = 0;
                for (qint64 p = seam; p < seam + 2 * frame; ++p) {
                    const double src = in.at(0, p), b = alone[nextSeam][size_t(p - seam)];
                    ea += (in.at(1, p) - src) * (in.at(1, p) - src);
                    eb += (b - src) * (b - src);
                }
                ownSpliced += ea;
                ownAlone += eb;
                worstOwn = std::max(worstOwn, dB(ea, eb));
            }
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
        }
    }
    std::printf("%-10s error against the source, spliced (%d encoders, %zu seams) and continuous (1 encoder):\n"
                "           whole file            %7.2f dB  %7.2f dB  difference %+.2f dB\n"
                "           ±2 frames of a seam   %7.2f dB  %7.2f dB  difference %+.2f dB (goal: within 0.2)\n"
                "           same, midway between  %7.2f dB  %7.2f dB  difference %+.2f dB (chance: no seam there)\n"
                "           worst seam            %7.2f dB  %7.2f dB  difference %+.2f dB\n"
                "           worst midway window   %7.2f dB  %7.2f dB  difference %+.2f dB (chance)\n"
                "           2 frames from a cut, against the next encoder alone: all %+.2f dB, worst seam %+.2f dB (the seam's own part)\n"
                "           frames 2 or more from a seam equal to the continuous encode's within 0.1 %%: %.1f %%\n"
                "           largest step within ±64 samples of a seam beyond the source's: spliced %+.4f (%.4f against\n"
                "           %.4f), continuous at the same places %+.4f\n",
                job, threads, seams.size(), dB(errA, sig), dB(errB, sig), dB(errA, errB), dB(atSeams.a, atSeams.sig),
                dB(atSeams.b, atSeams.sig), dB(atSeams.a, atSeams.b), dB(midway.a, midway.sig), dB(midway.b, midway.sig),
                dB(midway.a, midway.b), atSeams.worstA, atSeams.worstB, atSeams.worstExcess, midway.worstA, midway.worstB,
                midway.worstExcess, ownAlone > 0 ? dB(ownSpliced, ownAlone) : 0.0, worstOwn,
                farFrames ? 100.0 * double(farEqual) / double(farFrames) : 0.0, worstStepExcess, worstStepSpliced,
                worstStepSource, worstStepExcessContinuous);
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
    std::printf("\nQuality of the splice (decoded, against the composition's own samples):\n");
    reportQuality({"mic"}, "one-stream");
    reportQuality({"mic", "sys"}, "mix");
    return 0;
}
