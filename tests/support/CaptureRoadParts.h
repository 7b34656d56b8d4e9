#pragma once

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Platform/Audio/AacFileWriter.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/CaptureRoad/CaptureRun.h"
#include "VellumtapeCore/CaptureFlow/SessionJobModel.h"
#include "VellumtapeCore/CaptureRoad/TranscriptionJobs.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/fakes/FakeTranscriptionServer.h"
#include "tests/support/Await.h"
#include "tests/support/BasicSessionModel.h"
#include "tests/support/FfmpegTestAudio.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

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
// preparation at a gate, a clock that sleeps at once, small AAC and transcript makers, and
// the fixture's world.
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

// The world both fixtures of the capture road stand in: the fake Google and the fake
// workflow server, a recording coordinator over a rolling buffer in the test's home, and
// what the road tells. `Road` is what the test drives (the parts of the road, or the capture
// controller) and `Window` the session windows it opens; the fixture makes its road.
template <class Road, class Window>
class CaptureRoadFixture : public HomeTest {
protected:
    CaptureRoadFixture() {
        creds.backend->items.insert(CredentialKey::googleRefreshToken,
                                    google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope}));
        creds.backend->items.insert(CredentialKey::googleEmail, google.account.email);
        RecordingCoordinator::Options o;
        o.preferences = &Preferences::shared(); // the test home's
        o.backend = std::make_shared<FakeCaptureBackend>();
        o.opener = AacFileWriter::opener();
        coordinator = std::make_unique<RecordingCoordinator>(std::move(o));
    }
    ~CaptureRoadFixture() override {
        gate.release(); // a preparation held at the gate goes on to its end
        // Jobs still running end before the fakes go.
        spinUntil([&] { return !controller || controller->runningJobs() == 0; });
        controller.reset();
    }

    // The workflow server's client, on the test's clock that sleeps at once.
    TranscriptionClient transcription() const {
        TranscriptionClient::Timing timing;
        timing.now = [clock = clock] { return clock->now; };
        timing.sleep = [clock = clock](double s, CancelToken c) { return instantSleep(clock, s, std::move(c)); };
        return TranscriptionClient(workflow.baseUrl(), timing);
    }
    // What the made road tells of its jobs and runs.
    void followRoad() {
        QObject::connect(&controller->jobs(), &TranscriptionJobs::jobFinished, [this](const QString& id) { finishedJobs << id; });
        QObject::connect(&controller->runs(), &CaptureRun::runFinished, [this](const QString& id) { finishedRuns << id; });
    }

    RingBufferStore& store() { return coordinator->store(); }
    // A rewind of the microphone over a stretch of the buffer, straight to the run.
    void runRewind(CaptureNotes notes = {}) {
        PrepareModel::Outcome outcome;
        outcome.channels = {true, false};
        outcome.selection = {now - 100, now - 10};
        outcome.notes = std::move(notes);
        controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    }
    PendingStore pending() const { return PendingStore(); }
    // The record of capture `id`, its folder in the buffer's sessions folder and its audio
    // "capture.m4a" in it, captured from `startAgo` to `endAgo` seconds before now.
    PendingSession recordOf(const QString& id, double startAgo, double endAgo) {
        const QString folder = store().sessionsDirectory() + u'/' + id;
        PendingSession p;
        p.id = id;
        p.sessionDirectory = QUrl::fromLocalFile(folder);
        p.audioURL = QUrl::fromLocalFile(folder + QStringLiteral("/capture.m4a"));
        p.captureStart = QDateTime::fromSecsSinceEpoch(qint64(now - startAgo));
        p.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now - endAgo));
        return p;
    }

    // Two minutes of buffer before `now` for each stream: the microphone speaks or not, the
    // system output is silent.
    void fillBuffer(bool micSpeaks) {
        for (int i = 2; i >= 1; --i) {
            const qint64 startMs = qint64((now - 60.0 * i) * 1000);
            writeAac(store().streamDirectory("mic") + "/chunk-" + QString::number(startMs) + ".m4a", 60,
                     micSpeaks ? 0.3 : 0);
            writeAac(store().streamDirectory("sys") + "/chunk-" + QString::number(startMs) + ".m4a", 60, 0);
        }
    }

    Window& window(int i = 0) { return static_cast<Window&>(*controller->sessions().at(i)); }
    BasicSessionModel& model(int i = 0) { return window(i).basicModel(); }
    bool waitJob(const QString& id) {
        return spinUntil([&] { return finishedJobs.contains(id); }, 60000);
    }
    std::optional<FakeGoogle::File> fileNamed(const QString& name) const {
        for (const auto& f : google.files)
            if (f.name == name) return f;
        return std::nullopt;
    }
    QString folderId(const QString& name) const {
        const auto f = fileNamed(name);
        return f ? f->id : QString();
    }

    double now = 1'781'600'000.25; // a fixed moment
    FakeGoogle google;
    ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    ScopedMemoryCredentials creds;
    GoogleAuth auth{google.endpoints()};
    FakeTranscriptionServer workflow;
    std::shared_ptr<PollClock> clock = std::make_shared<PollClock>();
    GatedDecoding gate;
    const FfmpegAudioMedia media{test::ffmpegDecoder()}; // its compositions read past the gate
    std::unique_ptr<RecordingCoordinator> coordinator;
    std::unique_ptr<Road> controller;
    QStringList alerts;
    QList<bool> busyEdges;
    QStringList finishedJobs;
    QStringList finishedRuns;
};

} // namespace vt::test
