// CPU cost of the live mixer: an hour of two-stream 48 kHz audio (microphone and system
// output, in capture-sized buffers of 480 samples) summed, clamped and resampled to
// 16 kHz signed 16-bit frames, one 0.25 s frame at a time, beside the ffmpeg command line
// mixing and resampling the same hour ("amix" without normalising, then "aresample").
// Reported: CPU seconds per minute of audio for each, and their ratio (goal: at most 1).
//
// Then the same work paced as a recording delivers it: 10 ms buffers of each stream handed
// over at their real time (as PulseAudio delivers them), the mixer on its own 0.25 s
// clock, for $VT_PACED_SECONDS seconds (default 60), while `ffmpeg -re` mixes and
// resamples the same seconds read at their real rate. What counts there is the CPU time
// per second of audio (the wall time is the audio's length for both).
#include "Platform/Audio/SwrLiveResampler.h"
#include "VellumtapeCore/Live/LiveAudioMixer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vt;

namespace {

constexpr int kRate = 48000;
constexpr int kMinutes = 60;
constexpr int kBuffer = 480; // 10 ms

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One minute of a speech-like signal; the hour repeats it.
std::vector<float> minute(double base, uint32_t seed) {
    std::vector<float> out(size_t(60) * kRate);
    uint32_t noise = seed;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / kRate;
        const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0.3 * std::sin(2 * M_PI * (base + 40 * std::sin(t)) * t) + 0.1 * std::sin(2 * M_PI * 4 * base * t);
        noise = noise * 1664525u + 1013904223u;
        v += 0.02 * (double(noise >> 8) / double(1u << 24) - 0.5);
        out[i] = float(env * v);
    }
    return out;
}

// The two streams' speech-like minutes, and the same written as raw 32-bit float files
// for ffmpeg.
struct Inputs {
    std::vector<float> mic = minute(180, 1), sys = minute(240, 2);
    QTemporaryDir dir;
    QString micPath = dir.filePath("mic.f32"), sysPath = dir.filePath("sys.f32");

    bool write() const {
        for (const auto& [path, pcm] : {std::pair{micPath, &mic}, std::pair{sysPath, &sys}}) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly)) return false;
            const qint64 size = qint64(pcm->size() * sizeof(float));
            if (f.write(reinterpret_cast<const char*>(pcm->data()), size) != size) return false;
        }
        return true;
    }
    // ffmpeg summing both files ("amix" without normalising) and resampling to 16 kHz,
    // with `reading` before each input.
    QString ffmpegMix(const QString& reading) const {
        return QStringLiteral("ffmpeg -nostdin -v error %1 -f f32le -ar 48000 -ac 1 -i '%2' %1 -f f32le -ar 48000 -ac 1 "
                              "-i '%3' -filter_complex '[0][1]amix=inputs=2:normalize=0,aresample=16000' "
                              "-c:a pcm_s16le -f s16le -y /dev/null")
            .arg(reading, micPath, sysPath);
    }
};

void BM_LiveMixerHourVsFfmpeg(benchmark::State& state) {
    const Inputs in;
    if (!in.write()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const auto& mic = in.mic;
    const auto& sys = in.sys;
    const QString command = in.ffmpegMix(QStringLiteral("-stream_loop %1").arg(kMinutes - 1));
    const qint64 perFrame = LiveAudioMixer::samplesPerFrame;
    double mixerCpu = 0, ffmpegCpu = 0;
    qint64 outBytes = 0;
    int runs = 0;
    for (auto _ : state) {
        auto mixer = LiveAudioMixer::make(&SwrLiveResampler::make);
        std::atomic<qint64> bytes = 0;
        mixer->onFrame = [&bytes](const QByteArray& frame) { bytes += frame.size(); };
        mixer->start();
        const double before = cpuSeconds(RUSAGE_SELF);
        const qint64 frames = qint64(kMinutes) * 60 * 4;
        for (qint64 n = 0; n < frames; ++n) {
            const qint64 at = (n * perFrame) % qint64(mic.size());
            for (qint64 k = 0; k < perFrame; k += kBuffer) {
                mixer->push(AudioBuffer(mic.data() + at + k, kBuffer), QStringLiteral("mic"));
                mixer->push(AudioBuffer(sys.data() + at + k, kBuffer), QStringLiteral("sys"));
            }
            mixer->emitNow();
        }
        mixer->stop();
        mixerCpu += cpuSeconds(RUSAGE_SELF) - before;
        outBytes = bytes;

        const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
        if (std::system(command.toUtf8().constData()) != 0) state.SkipWithError("ffmpeg failed");
        ffmpegCpu += cpuSeconds(RUSAGE_CHILDREN) - childBefore;
        ++runs;
    }
    const double minutes = double(kMinutes) * runs;
    state.counters["mixer_cpu_ms_per_audio_min"] = 1000 * mixerCpu / minutes;
    state.counters["ffmpeg_cpu_ms_per_audio_min"] = 1000 * ffmpegCpu / minutes;
    state.counters["mixer_vs_ffmpeg"] = ffmpegCpu > 0 ? mixerCpu / ffmpegCpu : 0;
    state.counters["mixer_output_MB"] = double(outBytes) / 1e6;
}

void BM_LiveMixerPacedVsFfmpegRe(benchmark::State& state) {
    const int given = qEnvironmentVariableIntValue("VT_PACED_SECONDS");
    const int seconds = given > 0 ? given : 60;
    const Inputs in;
    if (!in.write()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const auto& mic = in.mic;
    const auto& sys = in.sys;
    // Each input read at its real rate, as long as the paced run.
    const QString command = in.ffmpegMix(QStringLiteral("-re -stream_loop -1 -t %1").arg(seconds));
    double mixerCpu = 0, ffmpegCpu = 0, late = 0;
    qint64 outBytes = 0;
    for (auto _ : state) {
        const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
        const pid_t ffmpeg = fork();
        if (ffmpeg == 0) {
            execl("/bin/sh", "sh", "-c", command.toUtf8().constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        auto mixer = LiveAudioMixer::make(&SwrLiveResampler::make);
        std::atomic<qint64> bytes = 0;
        mixer->onFrame = [&bytes](const QByteArray& frame) { bytes += frame.size(); };
        const double before = cpuSeconds(RUSAGE_SELF);
        mixer->start();
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        const qint64 buffers = qint64(seconds) * kRate / kBuffer;
        for (qint64 n = 0; n < buffers; ++n) {
            const auto due = begin + std::chrono::microseconds(n * 1'000'000 * kBuffer / kRate);
            std::this_thread::sleep_until(due);
            late = std::max(late, std::chrono::duration<double>(Clock::now() - due).count());
            const qint64 at = (n * kBuffer) % qint64(mic.size());
            mixer->push(AudioBuffer(mic.data() + at, kBuffer), QStringLiteral("mic"));
            mixer->push(AudioBuffer(sys.data() + at, kBuffer), QStringLiteral("sys"));
        }
        mixer->stop();
        mixerCpu += cpuSeconds(RUSAGE_SELF) - before;
        outBytes += bytes;
        int status = 0;
        if (ffmpeg < 0 || waitpid(ffmpeg, &status, 0) != ffmpeg || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("ffmpeg -re failed");
        ffmpegCpu += cpuSeconds(RUSAGE_CHILDREN) - childBefore;
    }
    const double audio = double(seconds) * double(state.iterations());
    state.counters["mixer_cpu_ms_per_audio_s"] = 1000 * mixerCpu / audio;
    state.counters["ffmpeg_re_cpu_ms_per_audio_s"] = 1000 * ffmpegCpu / audio;
    state.counters["mixer_vs_ffmpeg_re"] = ffmpegCpu > 0 ? mixerCpu / ffmpegCpu : 0;
    state.counters["mixer_output_bytes_per_audio_s"] = double(outBytes) / audio;
    state.counters["latest_buffer_ms"] = 1000 * late;
}

} // namespace

BENCHMARK(BM_LiveMixerHourVsFfmpeg)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LiveMixerPacedVsFfmpegRe)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
