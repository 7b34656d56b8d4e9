// What a preview costs in CPU time beside what whisper.cpp itself costs, on two cores that
// other work keeps busy. The program pins itself (and so both engines) to two cores and
// runs a competing load on them at normal priority (CompetingLoad). Then, in turn and each
// first once, the app's transcriber children (the speech detector and the engine,
// fresh, as the app starts them, on a chunk file of our encoder) and whisper-cli of the
// same whisper.cpp build (on the same audio, decoded the same way, at the same priority
// and thread count; once as it comes and once with the child's way of waiting) transcribe
// the audio under that load. Reported: CPU seconds per audio second of each, and ours over
// whisper-cli at its best (the cheaper of its two ways of waiting, passive waits as a
// rule): in all ("ratio") and for the engine's child alone ("ratio_engine", without the
// speech detector's child, which whisper-cli has no counterpart of). All must give the
// same text.
//
// The model has the large-v3 turbo's shape and zero weights (a shape-only file), except
// that its encoder has 2 of the 32 layers: every step of a decode has the turbo's sizes,
// its threads wait for each other as often per layer, and a run takes a fraction of the
// time (bench_preview_transcriber decodes with the whole shape, without competing work). The decoder of zero
// weights never ends a window early and never gains confidence, so both run without
// temperature fallbacks, which is what the real model costs on a clean window; it writes
// no text either, so the texts compared are the same only in being empty, while the CPU
// time is what a real decode of that shape costs.
#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Preview/Downsample16k.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Preview/TranscriberProcess.h"
#include "tests/support/Await.h"
#include "tests/support/PreviewFixtures.h"
#include "tests/support/ShapeOnlyModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vt;
using namespace vt::test;

namespace {

constexpr double audioSeconds = 20;
bool textsDiffered = false;

// The first two cores this program may run on, or one when it has only one.
cpu_set_t twoCores() {
    cpu_set_t allowed, chosen;
    CPU_ZERO(&chosen);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    return chosen;
}

// Other work on the cores, at normal priority: per core a thread busy for 5 ms of every
// 10, the cores out of step, as a compile leaves them. The engines' threads get the gaps,
// and one of them is often pre-empted while its partners wait for it.
class CompetingLoad {
public:
    explicit CompetingLoad(const cpu_set_t& cores) {
        int n = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &cores)) continue;
            const int offsetMs = 2 * n++;
            threads_.emplace_back([this, cpu, offsetMs] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                std::this_thread::sleep_for(std::chrono::milliseconds(offsetMs));
                volatile unsigned sink = 0;
                while (!stop_) {
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
                    while (std::chrono::steady_clock::now() < until)
                        for (int i = 0; i < 1000; ++i) sink = sink + unsigned(i);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        }
    }
    ~CompetingLoad() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

struct Fixture {
    QTemporaryDir dir;
    QString model = dir.filePath("ggml-turbo-shape.bin");
    QString chunk = dir.filePath("chunk.m4a"); // what the app transcribes
    QString wav = dir.filePath("chunk.wav");   // the same samples for whisper-cli
    Fixture() {
        WhisperShape shape = WhisperShape::largeV3Turbo();
        shape.nAudioLayer = 2;
        writeShapeOnlyWhisperModel(model, shape);
        const std::vector<float> speech = koreanSpeech16k();
        std::vector<float> audio;
        while (audio.size() < size_t(audioSeconds * 16000)) {
            audio.insert(audio.end(), speech.begin(), speech.end());
            const std::vector<float> pause = silence16k(1.5);
            audio.insert(audio.end(), pause.begin(), pause.end());
        }
        audio.resize(size_t(audioSeconds * 16000));
        std::vector<float> up;
        for (size_t i = 0; i < audio.size(); ++i)
            for (int k = 0; k < 3; ++k) up.push_back(audio[i]);
        {
            AacFileWriter writer(chunk);
            writer.write(up.data(), qint64(up.size()));
            writer.finish();
        }
        // What the child reads of the chunk, as 32-bit float samples.
        AudioDecoding::Options options;
        options.format = AudioDecoding::Format::Mono48k;
        const std::vector<float> read = Downsample16k::from48k(vt::test::ffmpegDecoder().decode(chunk, options)->samples);
        QFile f(wav);
        f.open(QIODevice::WriteOnly);
        auto put32 = [&](quint32 v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](quint16 v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        const quint32 bytes = quint32(read.size() * 4);
        f.write("RIFF"); put32(36 + bytes); f.write("WAVEfmt "); put32(16); put16(3); put16(1);
        put32(16000); put32(64000); put16(4); put16(32); f.write("data"); put32(bytes);
        f.write(reinterpret_cast<const char*>(read.data()), qint64(bytes));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// CPU seconds a live process has used, all its threads.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15; the split starts at field 3.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Run {
    double cpu = 0;
    double detector = 0; // of `cpu`, the speech detector's child (ours only)
    QString text;
};

// The app's road: fresh detector and engine children as the transcriber starts them, the
// detector's pass over the chunk, then the engine's decode with the app's options.
Run ours() {
    TranscriberProcess detector(transcriberProgram());
    detector.setPreamble({QJsonObject{{"op", "loadVad"}, {"model", vadModelPath()}}});
    QJsonObject vad{{"op", "vad"}, {"file", fixture().chunk}};
    await(detector.request(vad), 600000);
    TranscriberProcess engine(transcriberProgram());
    engine.setPreamble({QJsonObject{{"op", "load"}, {"model", fixture().model}}});
    QJsonObject decode = PreviewTranscriber::decodeRequest(PreviewTranscriber::engineThreads());
    decode.insert("temperatureIncrement", 0.0);
    decode.insert("file", fixture().chunk);
    const QJsonObject reply = await(engine.request(decode), 3600000);
    Run run;
    run.detector = cpuSeconds(detector.processId());
    run.cpu = run.detector + cpuSeconds(engine.processId());
    QStringList lines;
    for (const QJsonValue& s : reply.value("segments").toArray()) lines << s.toObject().value("text").toString().trimmed();
    run.text = lines.join('\n');
    return run;
}

// whisper-cli at the child's priority, the same options, threads and audio; `passive`:
// its waiting threads sleep at once, as the child's do (OMP_WAIT_POLICY=PASSIVE), else
// they wait as the OpenMP runtime's default has them (spinning a while first).
Run cli(bool passive) {
    const QByteArray out = fixture().dir.filePath("cli").toUtf8();
    const QByteArray model = fixture().model.toUtf8(), wav = fixture().wav.toUtf8();
    const QByteArray threads = QByteArray::number(PreviewTranscriber::engineThreads());
    const pid_t pid = fork();
    if (pid == 0) {
        if (passive)
            setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
        else
            unsetenv("OMP_WAIT_POLICY");
        (void)!nice(10);
        sched_param idle{};
        sched_setscheduler(0, SCHED_IDLE, &idle);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execl(VT_WHISPER_CLI, "whisper-cli", "-m", model.constData(), "-f", wav.constData(), "-t", threads.constData(),
              "-l", "ko", "-bs", "1", "-bo", "5", "-nf", "-mc", "0", "-np", "-otxt", "-of",
              out.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    QFile txt(QString::fromUtf8(out) + ".txt");
    txt.open(QIODevice::ReadOnly);
    QStringList lines;
    for (const QString& l : QString::fromUtf8(txt.readAll()).split('\n', Qt::SkipEmptyParts)) lines << l.trimmed();
    run.text = lines.join('\n');
    return run;
}

// Argument: 1 = under the competing load, 0 = nothing else on the cores (not run by default).
void BM_PreviewBesideWhisperCli(benchmark::State& state) {
    fixture();
    const cpu_set_t cores = twoCores();
    sched_setaffinity(0, sizeof cores, &cores); // the children inherit it
    struct Side {
        const char* name;
        std::function<Run()> run;
        std::vector<Run> runs;
    };
    std::vector<Side> sides{{"ours", [] { return ours(); }, {}},
                            {"whisper-cli", [] { return cli(false); }, {}},
                            {"whisper-cli, passive waits", [] { return cli(true); }, {}}};
    for (auto _ : state) {
        std::optional<CompetingLoad> load;
        if (state.range(0) == 1) load.emplace(cores);
        // Each first in turn: forwards, then backwards.
        for (Side& side : sides) side.runs.push_back(side.run());
        for (auto it = sides.rbegin(); it != sides.rend(); ++it) it->runs.push_back(it->run());
        load.reset();
    }
    const QString text = sides[0].runs[0].text;
    for (const Side& side : sides)
        for (const Run& r : side.runs) {
            if (r.cpu <= 0) {
                state.SkipWithError("whisper-cli failed");
                return;
            }
            if (r.text != text) {
                textsDiffered = true;
                std::fprintf(stderr, "texts differ:\n ours: %s\n %s: %s\n", qPrintable(text), side.name, qPrintable(r.text));
                state.SkipWithError("the app's text differs from whisper-cli's");
                return;
            }
        }
    std::vector<double> cpu;
    double detector = 0;
    for (const Side& side : sides) {
        double sum = 0;
        QStringList each;
        for (const Run& r : side.runs) {
            sum += r.cpu;
            detector += r.detector / double(side.runs.size());
            each << QString::number(r.cpu, 'f', 2);
        }
        cpu.push_back(sum / (double(side.runs.size()) * audioSeconds));
        std::fprintf(stderr, "load %d, %s: %s CPU seconds for %.0f s of audio\n", int(state.range(0)), side.name,
                     qPrintable(each.join(", ")), audioSeconds);
    }
    // The reference at its best: whichever way of waiting cost whisper-cli less. Our side
    // also runs the speech detector (its own child: reading the chunk, then the detector),
    // which whisper-cli does not; the engine's child alone is the like-for-like figure.
    const bool passiveBest = cpu[2] <= cpu[1];
    const double best = std::min(cpu[1], cpu[2]);
    const double engine = cpu[0] - detector / audioSeconds;
    std::fprintf(stderr,
                 "ours over whisper-cli at its best (%s): %.3f; the engine's child alone: %.3f; the speech "
                 "detector's child: %.2f CPU seconds (%.1f %% of ours)\n",
                 passiveBest ? "passive waits" : "spinning", cpu[0] / best, engine / best, detector,
                 100 * detector / (cpu[0] * audioSeconds));
    std::fprintf(stderr, "text (the same from all): %d characters\n", int(text.size()));
    state.counters["threads"] = PreviewTranscriber::engineThreads();
    state.counters["ours_cpu_per_audio_s"] = cpu[0];
    state.counters["ours_detector_cpu_per_audio_s"] = detector / audioSeconds;
    state.counters["cli_cpu_per_audio_s"] = cpu[1];
    state.counters["cli_passive_cpu_per_audio_s"] = cpu[2];
    state.counters["ratio"] = cpu[0] / best;
    state.counters["ratio_engine"] = engine / best;
    state.counters["ratio_spinning"] = cpu[0] / cpu[1];
}

} // namespace

BENCHMARK(BM_PreviewBesideWhisperCli)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return textsDiffered ? 1 : 0;
}
