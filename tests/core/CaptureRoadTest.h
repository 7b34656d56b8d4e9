#pragma once

#include "Accounts/CredentialStore.h"
#include "Accounts/GoogleAuth.h"
#include "Audio/AacFileWriter.h"
#include "Audio/ArchiveName.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "support/FfmpegTestAudio.h"
#include "Audio/FfmpegAudioMedia.h"
#include "CaptureFlow/CaptureRegistry.h"
#include "CaptureFlow/CaptureRun.h"
#include "CaptureFlow/RangeWindowPresenter.h"
#include "CaptureFlow/SessionWindows.h"
#include "CaptureFlow/StartRecovery.h"
#include "CaptureFlow/TranscriptionJobs.h"
#include "Composition/AudioDuration.h"
#include "Composition/PartialAudioFile.h"
#include "Config/Preferences.h"
#include "Drive/DriveClient.h"
#include "Drive/DriveSweep.h"
#include "Logging/DebugLog.h"
#include "Recorder/RecordingCoordinator.h"
#include "Stores/ManualSessionStore.h"
#include "Stores/PendingStore.h"
#include "Stores/RingBufferStore.h"
#include "Support/SafeFile.h"
#include "Transcription/TranscriptionClient.h"
#include "doubles/HeadlessPrepareWindow.h"
#include "doubles/HeadlessSessionWindow.h"
#include "fakes/FakeCaptureBackend.h"
#include "fakes/FakeGoogle.h"
#include "fakes/FakeTranscriptionServer.h"
#include "support/Await.h"
#include "support/BasicSessionModel.h"
#include "support/CaptureRoadParts.h"
#include "support/KoreanText.h"
#include "support/MemoryCredentialBackend.h"
#include "support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <tuple>

// What the tests of the capture road share: its parts over the fakes, a rolling buffer of
// real AAC chunks, and the decoder that holds a preparation at a gate.
namespace vt::test {


// The parts of the capture road as the capture controller puts them together, over one
// registry of the captures of this process.
class CaptureRoad : public QObject {
public:
    struct Options {
        std::optional<TranscriptionClient> transcription;
        const AudioMedia* media = nullptr;
        const AudioDecoding* decoding = nullptr;
        std::function<double()> now;
    };

    CaptureRoad(RecordingCoordinator& coordinator, GoogleAuth& auth, Preferences& preferences, Options options)
        : registry_(std::make_shared<CaptureRegistry>()), drive_(std::make_shared<DriveClient>(auth, QUrl())) {
        const PendingStore pendingStore;
        sessions_ = new SessionWindows(HeadlessSessionWindow::factory(), pendingStore, registry_, this);
        jobs_ = new TranscriptionJobs(auth, drive_, options.transcription ? *options.transcription : TranscriptionClient(),
                                      pendingStore, registry_, this);
        run_ = new CaptureRun({&coordinator, &preferences, options.media, options.decoding, drive_, pendingStore, registry_,
                               sessions_, jobs_, options.now},
                              this);
        rangeWindow_ = new RangeWindowPresenter({&coordinator, &auth, &preferences, QUrl(), options.media, options.decoding,
                                                 HeadlessPrepareWindow::factory(), nullptr, run_, options.now},
                                                this);
        recovery_ = new StartRecovery({&coordinator, &auth, drive_, pendingStore, registry_, sessions_, jobs_, run_}, this);
    }

    RangeWindowPresenter& rangeWindow() const { return *rangeWindow_; }
    CaptureRun& runs() const { return *run_; }
    TranscriptionJobs& jobs() const { return *jobs_; }
    StartRecovery& recovery() const { return *recovery_; }
    const QList<std::shared_ptr<SessionWindowHandle>>& sessions() const { return sessions_->windows(); }
    PrepareWindowHandle* prepare() const { return rangeWindow_->window(); }
    bool extracting() const { return run_->extracting(); }
    int runningJobs() const { return jobs_->runningJobs(); }
    void applicationWillTerminate() { run_->applicationWillTerminate(); }

private:
    std::shared_ptr<CaptureRegistry> registry_;
    std::shared_ptr<DriveClient> drive_;
    SessionWindows* sessions_;
    TranscriptionJobs* jobs_;
    CaptureRun* run_;
    RangeWindowPresenter* rangeWindow_;
    StartRecovery* recovery_;
};

// The capture road's parts wired to the fake Google and the fake workflow server, over a
// rolling buffer in the test's home, with windows without a face.
class CaptureRoadTest : public CaptureRoadFixture<CaptureRoad, HeadlessSessionWindow> {
protected:
    CaptureRoadTest() { makeController(); }

    void makeController() {
        CaptureRoad::Options options;
        options.transcription = transcription();
        options.now = [this] { return now; };
        options.media = &media;
        options.decoding = &gate;
        controller = std::make_unique<CaptureRoad>(*coordinator, auth, Preferences::shared(), std::move(options));
        QObject::connect(&controller->runs(), &CaptureRun::errorOccurred, [this](const QString& text) { alerts << text; });
        QObject::connect(&controller->rangeWindow(), &RangeWindowPresenter::errorOccurred,
                         [this](const QString& text) { alerts << text; });
        QObject::connect(&controller->runs(), &CaptureRun::busyChanged, [this](bool busy) { busyEdges << busy; });
        followRoad();
    }
};

} // namespace vt::test
