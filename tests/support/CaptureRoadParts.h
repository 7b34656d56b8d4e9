#pragma once

#include "Audio/AacFileWriter.h"
#include "Audio/AudioDecoding.h"
#include "CaptureFlow/CaptureRun.h"
#include "CaptureFlow/SessionJobModel.h"
#include "Support/CancelToken.h"
#include "fakes/FakeTranscriptionServer.h"
#include "support/FfmpegTestAudio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <qcorotask.h>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>

// What the capture road's tests, with windows and without, share: a decoder that holds a
// preparation at a gate, a clock that sleeps at once, and small AAC and transcript makers.
namespace vt::test {

using Reply = FakeTranscriptionServer::Reply;
using Kind = SessionJobPhase::Kind;

// The program's decoder; once held, its opening of a capture file (the silence check,
// the last step before the Drive) waits at a gate until the test releases it, so that the
// test decides what happens before the preparation goes on.
class GatedDecoding : public AudioDecoding {
public:
    using AudioDecoding::open;
    std::unique_ptr<AudioReader> open(const QString& path, const Options& options) const override {
        if (path.endsWith(QLatin1Char('/') + CaptureRun::captureFileName)) {
            std::unique_lock lock(mutex_);
            reached_ = true;
            opened_.wait(lock, [this] { return !held_; });
        }
        return test::ffmpegDecoder().open(path, options);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    bool reached() const {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        opened_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    mutable bool reached_ = false;
    bool held_ = false;
};

struct PollClock {
    double now = 1000;
};

inline QCoro::Task<void> instantSleep(std::shared_ptr<PollClock> clock, double seconds, CancelToken cancel) {
    cancel.throwIfCancelled();
    clock->now += seconds;
    co_return;
}

// Writes `seconds` of AAC at 48 kHz: a 440 Hz tone, or silence with amplitude 0.
inline void writeAac(const QString& path, double seconds, double amplitude) {
    QDir().mkpath(QFileInfo(path).path());
    AacFileWriter writer(path);
    std::vector<float> buf(48000);
    const qint64 frames = qint64(seconds * 48000);
    for (qint64 at = 0; at < frames;) {
        const qint64 n = std::min<qint64>(qint64(buf.size()), frames - at);
        for (qint64 k = 0; k < n; ++k)
            buf[size_t(k)] = float(amplitude * std::sin(2 * std::numbers::pi * 440 * double(at + k) / 48000));
        writer.write(buf.data(), n);
        at += n;
    }
    writer.finish();
}

inline QJsonObject word(const QString& text, double start, double end, const QString& speaker) {
    return {{"text", text}, {"start", start}, {"end", end}, {"type", "word"}, {"speaker_id", speaker}};
}

inline QJsonObject twoSpeakers() {
    return FakeTranscriptionServer::transcript(
        "안녕하세요 네", QJsonArray{word("안녕하세요", 0.5, 1.2, "speaker_0"), word("네", 2.0, 2.3, "speaker_1")});
}

inline QByteArray sha256(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

} // namespace vt::test
