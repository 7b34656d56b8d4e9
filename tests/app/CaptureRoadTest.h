#pragma once

#include "Accounts/CredentialStore.h"
#include "doubles/TestAppServices.h"
#include "Accounts/GoogleAuth.h"
#include "Audio/AacFileWriter.h"
#include "Audio/ArchiveName.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "support/FfmpegTestAudio.h"
#include "Audio/FfmpegAudioMedia.h"
#include "AppCaptureFlow/CaptureController.h"
#include "CaptureFlow/CaptureRun.h"
#include "AppCaptureFlow/RangeWindowAdapter.h"
#include "CaptureFlow/RangeWindowPresenter.h"
#include "AppCaptureFlow/SessionWindowAdapter.h"
#include "CaptureFlow/StartRecovery.h"
#include "CaptureFlow/TranscriptionJobs.h"
#include "AppCaptureFlow/UploadFilePicker.h"
#include "Composition/AudioDuration.h"
#include "Composition/PartialAudioFile.h"
#include "Config/Preferences.h"
#include "Drive/DriveSweep.h"
#include "Logging/DebugLog.h"
#include "Playback/PreviewPlayback.h"
#include "Recorder/RecordingCoordinator.h"
#include "Session/SessionModel.h"
#include "Stores/ManualSessionStore.h"
#include "Stores/PendingStore.h"
#include "Stores/RingBufferStore.h"
#include "Support/SafeFile.h"
#include "Transcription/TranscriptionClient.h"
#include "support/BasicSessionModel.h"
#include "support/CaptureRoadParts.h"
#include "doubles/PlainPrepareWindow.h"
#include "doubles/PlainSessionWindow.h"
#include "fakes/FakeCaptureBackend.h"
#include "fakes/FakeGoogle.h"
#include "fakes/FakeTranscriptionServer.h"
#include "support/Await.h"
#include "support/KoreanText.h"
#include "support/MemoryCredentialBackend.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <numbers>
#include <tuple>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <tuple>

// What the tests of the capture road share: a capture controller over the fakes, a
// rolling buffer of real AAC chunks, and the decoder that holds a preparation at a gate.
namespace vt::test {

// Preview playback that makes no sound.
struct NoSound : PreviewPlaybackFactory {
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return nullptr; }
};

// A capture controller wired to the fake Google and the fake workflow server, over a
// rolling buffer in the test's home, with the plain windows.
class CaptureRoadTest : public HomeTest {
protected:
    CaptureRoadTest() {
        creds.backend->items.insert(CredentialKey::googleRefreshToken,
                                    google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope}));
        creds.backend->items.insert(CredentialKey::googleEmail, google.account.email);
        RecordingCoordinator::Options o;
        o.preferences = &Preferences::shared(); // the test home's
        o.backend = std::make_shared<FakeCaptureBackend>();
        o.opener = AacFileWriter::opener();
        coordinator = std::make_unique<RecordingCoordinator>(std::move(o));
        makeController();
    }
    ~CaptureRoadTest() override {
        gate.release(); // a preparation held at the gate goes on to its end
        // Jobs still running end before the fakes go.
        spinUntil([&] { return !controller || controller->runningJobs() == 0; });
        controller.reset();
    }

    // The plain windows by default; the application's own windows when asked.
    void makeController(bool applicationWindows = false) {
        CaptureController::Options options;
        options.showError = [this](const QString& text) { alerts << text; };
        TranscriptionClient::Timing timing;
        timing.now = [clock = clock] { return clock->now; };
        timing.sleep = [clock = clock](double s, CancelToken c) { return instantSleep(clock, s, std::move(c)); };
        options.transcription = TranscriptionClient(workflow.baseUrl(), timing);
        options.now = [this] { return now; };
        options.media = &media;
        options.decoding = &gate;
        if (applicationWindows) {
            options.makeSessionWindow = SessionWindowAdapter::factory(testAppServices(auth, nullptr));
            RangeWindowAdapter::Services services;
            services.preferences = &Preferences::shared(); // the test home's
            services.output = std::make_shared<NoSound>();
            options.makePrepareWindow = RangeWindowAdapter::factory(services);
        } else {
            options.makeSessionWindow = PlainSessionWindow::factory();
            options.makePrepareWindow = PlainPrepareWindow::factory();
        }
        controller = std::make_unique<CaptureController>(*coordinator, auth, Preferences::shared(), std::move(options));
        QObject::connect(controller.get(), &CaptureController::busyChanged, [this](bool busy) { busyEdges << busy; });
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

    PlainSessionWindow& window(int i = 0) { return static_cast<PlainSessionWindow&>(*controller->sessions().at(i)); }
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
    std::unique_ptr<CaptureController> controller;
    QStringList alerts;
    QList<bool> busyEdges;
    QStringList finishedJobs;
    QStringList finishedRuns;
};

inline SessionWindowAdapter& viewer(CaptureController& c, int i = 0) {
    return dynamic_cast<SessionWindowAdapter&>(*c.sessions().at(i));
}

} // namespace vt::test
