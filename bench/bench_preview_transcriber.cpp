// The preview transcriber's cost on a 60 s chunk with a model of the large-v3 turbo's
// shape (a shape-only file: real sizes, zero weights), at 2 threads and at one thread
// per core, beside whisper-cli of the same whisper.cpp build on the same audio (their
// ratio should be close to 1: the child process and its pipe add nothing). Then the
// recorder's chunk close (the chunk writer ending a one-minute chunk: its last fragment,
// the stream copy, the read-back, the rename and the folder's fsync) alone and while a
// decode runs (it must not move).
//
// A zero-weight decoder never ends a window early and never gains confidence, so with
// temperature fallbacks every window would be decoded six times; both sides therefore
// run without fallbacks, which is what a real model costs on a clean window.
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/BootTime.h"
#include "bench/DecodeCheck.h"
#include "VellumtapeCore/Preview/TranscriberProcess.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "tests/support/Await.h"
#include "tests/support/PreviewFixtures.h"
#include "tests/support/ShapeOnlyModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

using namespace vt;
using namespace vt::test;

namespace {

constexpr double chunkSeconds = 60;

struct Fixture {
    QTemporaryDir dir;
    QString model = dir.filePath("ggml-turbo-shape.bin");
    QString wav = dir.filePath("chunk.wav");
    std::vector<float> audio;
    Fixture() {
        writeShapeOnlyWhisperModel(model, WhisperShape::largeV3Turbo());
        const std::vector<float> speech = koreanSpeech16k();
        while (audio.size() < size_t(chunkSeconds * 16000)) {
            audio.insert(audio.end(), speech.begin(), speech.end());
            const std::vector<float> pause = silence16k(1.5);
            audio.insert(audio.end(), pause.begin(), pause.end());
        }
        audio.resize(size_t(chunkSeconds * 16000));
        QFile f(wav);
        f.open(QIODevice::WriteOnly);
        auto put32 = [&](quint32 v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto put16 = [&](quint16 v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        const quint32 bytes = quint32(audio.size() * 2);
        f.write("RIFF"); put32(36 + bytes); f.write("WAVEfmt "); put32(16); put16(1); put16(1);
        put32(16000); put32(32000); put16(2); put16(16); f.write("data"); put32(bytes);
        for (float s : audio) put16(quint16(qint16(std::clamp(s, -1.0f, 1.0f) * 32767)));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

QJsonObject decodeRequest(int threads) {
    return {{"op", "transcribe"}, {"language", "ko"}, {"threads", threads}, {"temperature", 0.0},
            {"temperatureIncrement", 0.0}, {"bestOf", 5}, {"compressionRatioThreshold", 2.4},
            {"logProbThreshold", -1.0}, {"noSpeechThreshold", 0.6}};
}

int threadsOf(const benchmark::State& state) {
    return state.range(0) > 0 ? int(state.range(0)) : std::max(1, QThread::idealThreadCount());
}

void BM_PreviewTranscriber(benchmark::State& state) {
    const int threads = threadsOf(state);
    TranscriberProcess child(transcriberProgram());
    child.setPreamble({QJsonObject{{"op", "load"}, {"model", fixture().model}}});
    await(child.request({{"op", "ping"}}), 600000); // model load, outside the timing
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        await(child.request(decodeRequest(threads), fixture().audio), 3600000);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["threads"] = threads;
    state.counters["rtf"] = benchmark::Counter(state.iterations() * chunkSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// whisper-cli's own "total time" minus its "load time" (from its timing report).
void BM_WhisperCli(benchmark::State& state) {
    const int threads = threadsOf(state);
    for (auto _ : state) {
        QProcess cli;
        // At the transcriber child's own priority.
        cli.setChildProcessModifier([] {
            (void)!nice(10);
            sched_param idle{};
            sched_setscheduler(0, SCHED_IDLE, &idle);
        });
        cli.start(QStringLiteral(VT_WHISPER_CLI),
                  {"-m", fixture().model, "-f", fixture().wav, "-t", QString::number(threads), "-l", "ko", "-nf",
                   "-bs", "1", "-bo", "5", "-mc", "0"}); // no -np: it hides the timing report
        cli.waitForFinished(3600000);
        const QString report = QString::fromUtf8(cli.readAllStandardError());
        auto ms = [&](const char* what) {
            const auto m = QRegularExpression(QString::fromLatin1(what) + QStringLiteral(R"(\s*=\s*([0-9.]+) ms)")).match(report);
            return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
        };
        const double total = ms("total time"), load = ms("load time");
        if (total < 0 || load < 0) {
            state.SkipWithError("whisper-cli printed no timings");
            return;
        }
        state.SetIterationTime((total - load) / 1000.0);
    }
    state.counters["threads"] = threads;
    state.counters["rtf"] = benchmark::Counter(state.iterations() * chunkSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Closing a one-minute chunk as the recorder does: the chunk writer (AudioChunkWriter) over
// the program's recoverable chunk files takes the minute's last AAC frame, which ends the
// chunk, and closeChunk() returns once it is closed: the encoder's tail, the last fragment,
// the stream copy into the plain layout and its read-back, the rename over the chunk, the
// folder's fsync and the level sidecar. The rest of the minute is written and on disk
// before the timing starts; the chunk is checked to decode to its minute after it ends.
// Argument 1: while the transcriber child decodes at one thread per core.
void BM_ChunkClose(benchmark::State& state) {
    std::unique_ptr<TranscriberProcess> child;
    std::optional<QCoro::Task<QJsonObject>> decode;
    if (state.range(0) == 1) {
        child = std::make_unique<TranscriberProcess>(transcriberProgram());
        child->setPreamble({QJsonObject{{"op", "load"}, {"model", fixture().model}}});
        await(child->request({{"op", "ping"}}), 600000);
    }
    QTemporaryDir dir;
    const AudioFileOpener opener = AacFileWriter::opener();
    std::vector<float> minute;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (child && !child->isRunning()) {
            state.SkipWithError("child gone");
            break;
        }
        if (child && n % 8 == 0) {
            // Keep a decode running through the measurements.
            decode.emplace(child->request(decodeRequest(std::max(1, QThread::idealThreadCount())), fixture().audio));
            spinUntil([] { return false; }, 300); // let the request reach the child
        }
        const QString folder = dir.filePath(QStringLiteral("stream-%1").arg(n++));
        auto writer = std::make_unique<AudioChunkWriter>(folder, chunkSeconds, opener);
        const qint64 frames = writer->framesPerChunk();
        if (minute.size() != size_t(frames)) {
            minute.resize(size_t(frames));
            for (size_t i = 0; i < minute.size(); ++i) minute[i] = 0.1f * float(std::sin(double(i) * 0.05));
        }
        const qint64 last = AudioChunkWriter::frameGranularity;
        for (qint64 at = 0; at < frames - last; at += 4800)
            writer->write(AudioBuffer(minute.data() + at, std::min<qint64>(4800, frames - last - at)));
        // Returns once the writes queued before it are done: all but the last frame is on disk.
        writer->setClock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }, &BootTime::now);
        state.ResumeTiming();
        writer->write(AudioBuffer(minute.data() + frames - last, last));
        writer->closeChunk();
        state.PauseTiming();
        writer.reset();
        const QStringList chunks = QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files);
        std::optional<std::string> problem;
        if (chunks.size() != 1)
            problem = folder.toStdString() + ": " + std::to_string(chunks.size()) + " chunks, one expected";
        else
            problem = bench::decodeProblem(folder + QLatin1Char('/') + chunks.first(), frames);
        if (problem) {
            state.SkipWithError(problem->c_str());
            break;
        }
        state.ResumeTiming();
    }
    if (child) child.reset();
}

} // namespace

// Ours and whisper-cli alternate at each thread count, so that both meet the same load.
BENCHMARK(BM_PreviewTranscriber)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WhisperCli)->Arg(2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PreviewTranscriber)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WhisperCli)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ChunkClose)->Arg(0)->Arg(1)->Iterations(16)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
