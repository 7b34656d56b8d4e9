#pragma once

// Korean speech as a meeting records it, made with espeak-ng: varied sentences in several
// voices, rates, pitches and loudnesses, with pauses short and long, over pink noise whose
// level wanders. The same seed gives the same samples every time (a generator of its own,
// no library distributions), however they are asked for. For the platform tests and the
// benchmarks: header only, on the platform layer (link vellumtape_platform). Beside it, what
// they read back of the files made of it: their AAC packets and their bytes.

#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ChunkFile.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vt::test {

class VariedSpeech {
public:
    static constexpr int sampleRate = 48000;

    // Speaks `distinct` utterances into `work` (a folder that exists), to be placed again and
    // again at other loudnesses, all at `gain`. Throws std::runtime_error when espeak-ng fails.
    VariedSpeech(uint64_t seed, const QString& work, double gain = 1.0, int distinct = 48)
        : state_(scrambled(seed)), gain_(gain) {
        for (int k = 0; k < distinct; ++k)
            said_.push_back(speak(work + QStringLiteral("/said-%1-%2.wav").arg(seed).arg(k)));
        pauseLeft_ = size_t(uniform(0.1, 1.5) * sampleRate);
        phase_ = uniform(0, 2 * std::numbers::pi);
        period_ = uniform(40, 120);
    }

    // The next `n` samples at 48 kHz, mono.
    std::vector<float> next(size_t n) {
        std::vector<float> out(n);
        for (float& v : out) v = float(gain_ * (speech() + noise()));
        return out;
    }

    // Writes the next `seconds` as one-minute chunks of `folder` (a stream's folder of the
    // rolling buffer) from epoch second `t0` on, as the recorder writes them (AacFileWriter's
    // chunks: rate control toward 64 kbit/s, fragments, whole frames), several at once.
    void writeChunks(const QString& folder, double t0, double seconds) {
        QDir().mkpath(folder);
        const auto total = size_t(std::llround(seconds * sampleRate)), minute = size_t(60 * sampleRate);
        struct Job {
            size_t index;
            std::vector<float> samples;
        };
        std::mutex m;
        std::condition_variable cv;
        std::deque<Job> jobs;
        bool made = false;
        const auto encode = [&] {
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(m);
                    cv.wait(lock, [&] { return !jobs.empty() || made; });
                    if (jobs.empty()) return;
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
                cv.notify_all();
                AacFileWriter writer(folder + QLatin1Char('/') +
                                         ChunkFile::bufferFileName(qint64((t0 + 60.0 * double(job.index)) * 1000)),
                                     AacFileWriter::Kind::chunk);
                for (size_t at = 0; at < job.samples.size(); at += 4800)
                    writer.write(job.samples.data() + at, qint64(std::min<size_t>(4800, job.samples.size() - at)));
                writer.finish();
            }
        };
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w) workers.emplace_back(encode);
        for (size_t k = 0; k * minute < total; ++k) {
            auto samples = next(std::min(minute, total - k * minute));
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return jobs.size() < 2 * workers.size(); });
            jobs.push_back({k, std::move(samples)});
            cv.notify_all();
        }
        {
            std::lock_guard lock(m);
            made = true;
        }
        cv.notify_all();
        for (auto& t : workers) t.join();
    }

    // A meeting's two streams as the recorder writes them (see writeChunks): the microphone's
    // speech at full level from `micSeed` into `micFolder`, the speakers' own speech quieter
    // from `sysSeed` into `sysFolder`, `seconds` of each from epoch second `t0` on, each of
    // `distinct` utterances. Throws std::runtime_error when espeak-ng fails.
    static void writeMeeting(uint64_t micSeed, uint64_t sysSeed, const QString& micFolder, const QString& sysFolder,
                             double t0, double seconds, int distinct = 48) {
        QTemporaryDir said;
        if (!said.isValid()) throw std::runtime_error("no folder for the utterances");
        VariedSpeech(micSeed, said.path(), 1.0, distinct).writeChunks(micFolder, t0, seconds);
        VariedSpeech(sysSeed, said.path(), 0.6, distinct).writeChunks(sysFolder, t0, seconds);
    }

private:
    // Utterances one after another, with turns and breaths between them and now and then a
    // long silence.
    double speech() {
        if (pauseLeft_ > 0) {
            --pauseLeft_;
            return 0;
        }
        if (!current_) {
            current_ = &said_[size_t(below(said_.size()))];
            loudness_ = uniform(0.25, 1.0);
            at_ = 0;
        }
        const double v = loudness_ * (*current_)[at_];
        if (++at_ == current_->size()) {
            current_ = nullptr;
            double pause = -std::log(1 - uniform(0, 0.999)) * 0.7;
            if (uniform(0, 1) < 0.08) pause += uniform(3, 14);
            pauseLeft_ = size_t(pause * sampleRate);
        }
        return v;
    }

    // Pink noise (Paul Kellet's filter over white noise), its level wandering between a quiet
    // room and a noisy one.
    double noise() {
        const double white = uniform(-1, 1);
        b_[0] = 0.99886 * b_[0] + white * 0.0555179;
        b_[1] = 0.99332 * b_[1] + white * 0.0750759;
        b_[2] = 0.96900 * b_[2] + white * 0.1538520;
        b_[3] = 0.86650 * b_[3] + white * 0.3104856;
        b_[4] = 0.55000 * b_[4] + white * 0.5329522;
        b_[5] = -0.7616 * b_[5] - white * 0.0168980;
        const double pink = (b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + white * 0.5362) * 0.11;
        b_[6] = white * 0.115926;
        if (sample_++ % 480 == 0) {
            const double t = double(sample_) / sampleRate;
            level_ = 0.004 + 0.03 * (0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / period_ + phase_));
        }
        return level_ * pink;
    }

    // One utterance of one to three sentences in a voice, rate and pitch of its own.
    std::vector<float> speak(const QString& wav) {
        static const char* const sentences[] = {
            "안녕하세요. 오늘 회의에서는 다음 분기 예산과 일정에 대해 논의하겠습니다.",
            "지난주에 말씀드린 자료는 공유 폴더에 올려 두었습니다.",
            "네, 맞습니다.",
            "그 부분은 제가 다시 확인해 보겠습니다.",
            "고객사에서 요청한 기능이 세 가지 있는데요, 첫째는 보고서 내보내기이고 둘째는 알림 설정입니다.",
            "잠깐만요, 화면이 잘 안 보이는데 다시 공유해 주시겠어요?",
            "좋습니다. 그럼 다음 안건으로 넘어가죠.",
            "출시 일정은 삼월 말로 잡았지만 테스트 결과에 따라 조금 늦어질 수도 있습니다.",
            "아, 그렇군요.",
            "비용 문제는 재무팀과 협의가 필요합니다.",
            "혹시 질문 있으신 분 계신가요?",
            "음, 제 생각에는 조금 더 검토가 필요할 것 같아요.",
            "이번 달 매출은 지난달보다 십이 퍼센트 늘었습니다.",
            "회의록은 제가 정리해서 오늘 저녁까지 보내 드리겠습니다.",
            "서버 장애는 어제 오후 세 시쯤 발생했고 사십 분 만에 복구되었습니다.",
            "감사합니다. 수고하셨습니다.",
            "디자인 시안은 두 가지로 준비했는데, 어느 쪽이 나은지 의견 부탁드립니다.",
            "아니요, 아직 결정되지 않았습니다.",
            "다음 회의는 목요일 오전 열 시에 하겠습니다.",
            "그건 좀 어려울 것 같은데요.",
        };
        static const char* const voices[] = {"ko",    "ko+f1", "ko+f2", "ko+f3", "ko+f4",    "ko+m1",
                                             "ko+m2", "ko+m3", "ko+m4", "ko+m7", "ko+klatt", "ko+whisper"};
        QString text;
        for (uint64_t n = 1 + below(3); n > 0; --n) text += QString::fromUtf8(sentences[below(std::size(sentences))]) + QLatin1Char(' ');
        const QString voice = QString::fromLatin1(voices[below(std::size(voices))]);
        const QString rate = QString::number(110 + below(121)), pitch = QString::number(10 + below(81));
        QFile textFile(wav + QStringLiteral(".txt"));
        if (!textFile.open(QIODevice::WriteOnly) || textFile.write(text.toUtf8()) < 0) throw std::runtime_error("speech text");
        textFile.close();
        QProcess p;
        p.start(QStringLiteral("espeak-ng"),
                {QStringLiteral("-b"), QStringLiteral("1"), QStringLiteral("-v"), voice, QStringLiteral("-s"), rate,
                 QStringLiteral("-p"), pitch, QStringLiteral("-w"), wav, QStringLiteral("-f"), textFile.fileName()});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error("espeak-ng failed: " + p.readAllStandardError().toStdString());
        auto decoded = test::ffmpegDecoder().decode(wav);
        if (!decoded || decoded->samples.empty()) throw std::runtime_error("espeak-ng wrote no audio");
        return std::move(decoded->samples);
    }

    // The generator's first state: seeds next to each other start far apart (one step of
    // splitmix64 from the seed), not one draw from the other's sequence.
    static uint64_t scrambled(uint64_t seed) {
        uint64_t z = seed + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // splitmix64
    uint64_t nextRandom() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform(double a, double b) { return a + (b - a) * double(nextRandom() >> 11) / double(1ULL << 53); }
    uint64_t below(uint64_t n) { return nextRandom() % n; }

    uint64_t state_;
    double gain_;
    std::vector<std::vector<float>> said_;
    const std::vector<float>* current_ = nullptr; // the utterance being placed
    size_t at_ = 0;                                // its next sample
    double loudness_ = 1;
    size_t pauseLeft_ = 0;
    double b_[7] = {};
    uint64_t sample_ = 0;
    double level_ = 0, phase_ = 0, period_ = 60;
};

// The AAC packets of a file, in order, as its demuxer reads them.
inline std::vector<QByteArray> packetsOf(const QString& path) {
    std::vector<QByteArray> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return out;
    AVPacket* p = av_packet_alloc();
    while (p && av_read_frame(fmt, p) >= 0) {
        out.emplace_back(reinterpret_cast<const char*>(p->data), p->size);
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&fmt);
    return out;
}

inline QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace vt::test
