// Encoding cost of the chunk writer: ten minutes of 48 kHz mono audio through one
// AudioChunkWriter (ten one-minute AAC chunks), in the same run, all three of the same coding
// (the native "aac" encoder with rate control toward 64 kbit/s: AacEncoder::Coding::averageRate):
//   - the recoverable chunk files the program writes (fragments of a second, each flushed
//     and fsynced, then finished by a stream copy into the plain layout);
//   - plain files written in one go with the index at the end (what a chunk was before
//     it became recoverable; a crash left nothing playable of it), of the chunks' coding
//     (a plain file is otherwise a composition's, at one quantiser weight);
//   - the ffmpeg command line encoding the same samples with "-c:a aac -b:a 64k".
// The figures to watch are the CPU ratios recoverable / plain (goal: within 1.1) and
// writer / ffmpeg (close to 1 means the writer adds little on top of the encoder). CPU
// times move by some 10 % between runs on a shared machine: compare several runs.
// Every file each of the three wrote must decode to the samples it declares, as many as
// were given to it (outside the timing): otherwise the benchmark stops with an error.
//
// Then the quality on speech: three minutes of varied Korean speech over pink noise
// (tests/support/VariedSpeech.h) written as the recorder writes chunks and encoded by the
// ffmpeg command line ("-c:a aac -b:a 64k"), each decoded again and set against the samples
// given: the signal-to-noise ratio in dB (goal: the chunks' at least ffmpeg's) and the bit rate.
#include "Platform/Audio/AacEncoder.h"
#include "Platform/Audio/AacFileWriter.h"
#include "bench/DecodeCheck.h"
#include "tests/support/VariedSpeech.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <sys/resource.h>

namespace {

constexpr int kSampleRate = 48000;
constexpr int kMinutes = 10;
constexpr int kBufferFrames = 4800;

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Speech-like test signal: a few drifting partials with a slow envelope and some noise.
const std::vector<float>& samples() {
    static const std::vector<float> s = [] {
        std::vector<float> out(size_t(kMinutes) * 60 * kSampleRate);
        uint32_t noise = 12345;
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / kSampleRate;
            const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
            double v = 0.2 * std::sin(2 * M_PI * (180 + 40 * std::sin(t)) * t) + 0.1 * std::sin(2 * M_PI * 720 * t) +
                       0.05 * std::sin(2 * M_PI * 2300 * t);
            noise = noise * 1664525u + 1013904223u;
            v += 0.02 * (double(noise >> 8) / double(1u << 24) - 0.5);
            out[i] = float(env * v);
        }
        return out;
    }();
    return s;
}

// The samples of each chunk a writer rotating every `framesPerChunk` makes of `total`
// samples: whole chunks, then the rest filled up to a whole AAC frame.
std::vector<qint64> chunkLengths(qint64 total, qint64 framesPerChunk) {
    std::vector<qint64> out;
    for (; total > 0; total -= framesPerChunk) {
        const qint64 g = vt::AudioChunkWriter::frameGranularity;
        out.push_back(total >= framesPerChunk ? framesPerChunk : (total + g - 1) / g * g);
    }
    return out;
}

// Nothing when `folder` holds exactly the chunks of `total` samples, in order, each decoding
// to its samples; otherwise what is wrong.
std::optional<std::string> chunksProblem(const QString& folder, qint64 total, qint64 framesPerChunk) {
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files, QDir::Name);
    const std::vector<qint64> lengths = chunkLengths(total, framesPerChunk);
    if (size_t(files.size()) != lengths.size())
        return folder.toStdString() + ": " + std::to_string(files.size()) + " chunks, " +
               std::to_string(lengths.size()) + " expected";
    for (size_t i = 0; i < lengths.size(); ++i)
        if (auto problem = vt::bench::decodeProblem(folder + QLatin1Char('/') + files[qsizetype(i)], lengths[i]))
            return problem;
    return std::nullopt;
}

void BM_ChunkWriterTenMinutesVsFfmpeg(benchmark::State& state) {
    const auto& pcm = samples();
    QTemporaryDir dir;
    const QString raw = dir.filePath("input.f32");
    {
        QFile f(raw);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(pcm.data()), qint64(pcm.size() * sizeof(float)));
    }
    const auto plainOpener = [](const QString& path) -> std::unique_ptr<vt::AudioFileSink> {
        return std::make_unique<vt::AacFileWriter>(path, vt::AacFileWriter::Kind::plain, vt::AacEncoder::Coding::averageRate);
    };
    qint64 framesPerChunk = 0;
    // Chunks are numbered in order: the ten are queued within a few milliseconds, too close
    // for names taken from the clock.
    const auto numbered = [](double) {
        static std::atomic<int> n{0};
        return QStringLiteral("chunk-%1.m4a").arg(n++, 6, 10, QLatin1Char('0'));
    };
    const auto writeAll = [&](const QString& folder, const vt::AudioFileOpener& opener) {
        const double before = cpuSeconds(RUSAGE_SELF);
        {
            vt::AudioChunkWriter writer(folder, 60, opener, numbered);
            framesPerChunk = writer.framesPerChunk();
            for (size_t at = 0; at < pcm.size(); at += kBufferFrames)
                writer.write(vt::AudioBuffer(pcm.data() + at, kBufferFrames));
            writer.closeChunk();
        }
        return cpuSeconds(RUSAGE_SELF) - before;
    };
    double writerCpu = 0, plainCpu = 0, ffmpegCpu = 0;
    int runs = 0;
    for (auto _ : state) {
        // Each goes first in every other iteration: the first of the two measured slower
        // here, by about as much as the difference looked for.
        const auto recoverable = [&] { writerCpu += writeAll(dir.filePath("mic-%1").arg(runs), vt::AacFileWriter::opener()); };
        const auto plain = [&] { plainCpu += writeAll(dir.filePath("plain-%1").arg(runs), plainOpener); };
        if (runs % 2 == 0) {
            recoverable();
            plain();
        } else {
            plain();
            recoverable();
        }

        const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
        const QString cmd = QStringLiteral("ffmpeg -nostdin -hide_banner -loglevel error -y -f f32le -ar 48000 -ac 1 -i '%1' "
                                           "-c:a aac -b:a 64k '%2'")
                                .arg(raw, dir.filePath("ffmpeg.m4a"));
        if (std::system(cmd.toLocal8Bit().constData()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        ffmpegCpu += cpuSeconds(RUSAGE_CHILDREN) - childBefore;

        state.PauseTiming();
        const qint64 total = qint64(pcm.size());
        auto problem = chunksProblem(dir.filePath("mic-%1").arg(runs), total, framesPerChunk);
        if (!problem) problem = chunksProblem(dir.filePath("plain-%1").arg(runs), total, framesPerChunk);
        if (!problem) problem = vt::bench::decodeProblem(dir.filePath("ffmpeg.m4a"), total);
        if (problem) {
            state.SkipWithError(problem->c_str());
            return;
        }
        state.ResumeTiming();
        ++runs;
    }
    state.counters["writer_cpu_s_per_audio_min"] = writerCpu / runs / kMinutes;
    state.counters["plain_cpu_s_per_audio_min"] = plainCpu / runs / kMinutes;
    state.counters["ffmpeg_cpu_s_per_audio_min"] = ffmpegCpu / runs / kMinutes;
    state.counters["writer_to_plain_ratio"] = writerCpu / plainCpu;
    state.counters["writer_to_ffmpeg_ratio"] = writerCpu / ffmpegCpu;
    state.SetLabel("all three: rate control toward 64 kbit/s (chunks' coding, ffmpeg -b:a 64k)");
}
BENCHMARK(BM_ChunkWriterTenMinutesVsFfmpeg)->Unit(benchmark::kSecond)->Iterations(4);

// The decoded audio of `files` one after another (each decodes to its own length).
std::vector<float> decodedOf(const QStringList& files) {
    std::vector<float> out;
    const vt::FfmpegAudioDecoder decoder;
    for (const QString& f : files)
        if (const auto d = decoder.decode(f)) out.insert(out.end(), d->samples.begin(), d->samples.end());
    return out;
}

// The samples given against the decoded ones, after the gain that fits them best: dB.
double snrDb(const std::vector<float>& given, const std::vector<float>& decoded) {
    const size_t n = std::min(given.size(), decoded.size());
    double xy = 0, xx = 0;
    for (size_t i = 0; i < n; ++i) {
        xy += double(given[i]) * decoded[i];
        xx += double(given[i]) * given[i];
    }
    const double g = xx > 0 ? xy / xx : 0;
    double signal = 0, error = 0;
    for (size_t i = 0; i < n; ++i) {
        const double e = double(decoded[i]) - g * given[i];
        signal += g * g * double(given[i]) * given[i];
        error += e * e;
    }
    return error > 0 ? 10 * std::log10(signal / error) : 0;
}

double bitRateOf(const QStringList& files, double seconds) {
    qint64 bytes = 0;
    for (const QString& f : files) bytes += QFileInfo(f).size();
    return double(bytes) * 8 / seconds;
}

void BM_ChunkQualityOnSpeechVsFfmpeg(benchmark::State& state) {
    constexpr int kSeconds = 180;
    QTemporaryDir dir;
    std::vector<float> speech;
    try {
        vt::test::VariedSpeech voices(7, dir.path(), 1.0, 16);
        speech = voices.next(size_t(kSeconds) * kSampleRate);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const QString raw = dir.filePath("speech.f32");
    {
        QFile f(raw);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(speech.data()), qint64(speech.size() * sizeof(float)));
    }
    double chunkSnr = 0, ffmpegSnr = 0, chunkRate = 0, ffmpegRate = 0;
    for (auto _ : state) {
        const QString folder = dir.filePath("mic");
        QDir(folder).removeRecursively();
        {
            vt::AudioChunkWriter writer(folder, 60, vt::AacFileWriter::opener(), [](double) {
                static std::atomic<int> n{0};
                return QStringLiteral("speech-%1.m4a").arg(n++, 6, 10, QLatin1Char('0'));
            });
            for (size_t at = 0; at + kBufferFrames <= speech.size(); at += kBufferFrames)
                writer.write(vt::AudioBuffer(speech.data() + at, kBufferFrames));
            writer.closeChunk();
        }
        QStringList chunks;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.m4a")}, QDir::Files, QDir::Name))
            chunks << folder + QLatin1Char('/') + name;
        const QString ffmpegFile = dir.filePath("speech-ffmpeg.m4a");
        const QString cmd = QStringLiteral("ffmpeg -nostdin -hide_banner -loglevel error -y -f f32le -ar 48000 -ac 1 -i '%1' "
                                           "-c:a aac -b:a 64k '%2'")
                                .arg(raw, ffmpegFile);
        if (chunks.isEmpty() || std::system(cmd.toLocal8Bit().constData()) != 0) {
            state.SkipWithError("no chunks, or ffmpeg failed");
            return;
        }
        chunkSnr = snrDb(speech, decodedOf(chunks));
        ffmpegSnr = snrDb(speech, decodedOf({ffmpegFile}));
        chunkRate = bitRateOf(chunks, kSeconds);
        ffmpegRate = bitRateOf({ffmpegFile}, kSeconds);
    }
    state.counters["chunk_snr_db"] = chunkSnr;
    state.counters["ffmpeg_snr_db"] = ffmpegSnr;
    state.counters["chunk_snr_minus_ffmpeg_db"] = chunkSnr - ffmpegSnr;
    state.counters["chunk_bit_s"] = chunkRate;
    state.counters["ffmpeg_bit_s"] = ffmpegRate;
    state.SetLabel("3 min of varied speech over noise; files' bytes per second, headers included");
}
BENCHMARK(BM_ChunkQualityOnSpeechVsFfmpeg)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
