/*
 * Builds the capture objects once, in dependency order, and lets a test fixture drive them through
 * thin accessors. A capture enters through the range window or directly through the runs, which
 * hold the session windows and the transcription jobs they work with; recovery is built last
 * because it takes all three. Every part is given the same registry, either directly or through
 * the runs. The fixture supplies the clock, the media and the gated decoder, and collects errors
 * and busy changes in lists that the tests compare.
 */
#pragma once

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"
#include "VellumtapeCore/CaptureRoad/CaptureRun.h"
#include "VellumtapeCore/CaptureRoad/PrepareWindowPresenter.h"
#include "VellumtapeCore/CaptureRoad/SessionWindows.h"
#include "VellumtapeCore/CaptureRoad/StartRecovery.h"
#include "VellumtapeCore/CaptureRoad/TranscriptionJobs.h"
#include "VellumtapeCore/Composition/AudioDuration.h"
#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "VellumtapeCore/Drive/DriveSweep.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"
#include "tests/core/doubles/HeadlessPrepareWindow.h"
#include "tests/core/doubles/HeadlessSessionWindow.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/fakes/FakeTranscriptionServer.h"
#include "tests/support/Await.h"
#include "tests/support/BasicSessionModel.h"
#include "tests/support/CaptureRoadParts.h"
#include "tests/support/KoreanText.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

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
    // The media and decoding pointers are borrowed: the road passes them on and never deletes
    // them, so they must outlive it.
    struct Options {
        // Left empty, the road falls back to a default-constructed client instead of one aimed at
        // the fake workflow server.
        std::optional<TranscriptionClient> transcription;
        const AudioMedia* media = nullptr;
        const AudioDecoding* decoding = nullptr;
        // Seconds with a fraction; the tests multiply by 1000 for the ids, so an end at 1000.5
        // gives "tmp-1000500".
        std::function<double()> now;
    };

    // The registry and the Drive client are set in the initialiser list because the body hands
    // both out. The parts get this object as their parent, which is why the raw pointers have no
    // matching delete.
    CaptureRoad(RecordingCoordinator& coordinator, GoogleAuth& auth, Preferences& preferences, Options options)
        : registry_(std::make_shared<CaptureRegistry>()), drive_(std::make_shared<DriveClient>(auth, QUrl())) {
        const PendingStore pendingStore;
        sessions_ = new SessionWindows(HeadlessSessionWindow::factory(), pendingStore, registry_, this);
        jobs_ = new TranscriptionJobs(auth, drive_, options.transcription ? *options.transcription : TranscriptionClient(),
                                      pendingStore, registry_, this);
        // The braces fill the dependencies by position, so their order has to follow the
        // declaration of the struct. The session windows and jobs must already exist here.
        run_ = new CaptureRun({&coordinator, &preferences, options.media, options.decoding, drive_, pendingStore, registry_,
                               sessions_, jobs_, options.now},
                              this);
        rangeWindow_ = new PrepareWindowPresenter({&coordinator, &auth, &preferences, QUrl(), options.media, options.decoding,
                                                 HeadlessPrepareWindow::factory(), nullptr, run_, options.now},
                                                this);
        recovery_ = new StartRecovery({&coordinator, &auth, drive_, pendingStore, registry_, sessions_, jobs_, run_}, this);
    }

    PrepareWindowPresenter& rangeWindow() const { return *rangeWindow_; }
    CaptureRun& runs() const { return *run_; }
    TranscriptionJobs& jobs() const { return *jobs_; }
    StartRecovery& recovery() const { return *recovery_; }
    const QList<std::shared_ptr<SessionWindowHandle>>& sessions() const { return sessions_->windows(); }
    // Null while no preparation window is open, so tests that open files wait for it to become
    // non-null before casting it to the headless type.
    PrepareWindowHandle* prepare() const { return rangeWindow_->window(); }
    bool extracting() const { return run_->extracting(); }
    int runningJobs() const { return jobs_->runningJobs(); }
    // Told to the runs alone: audio still being made stops, and the capture's pending record stays
    // for the next start.
    void applicationWillTerminate() { run_->applicationWillTerminate(); }

private:
    std::shared_ptr<CaptureRegistry> registry_;
    std::shared_ptr<DriveClient> drive_;
    SessionWindows* sessions_;
    TranscriptionJobs* jobs_;
    CaptureRun* run_;
    PrepareWindowPresenter* rangeWindow_;
    StartRecovery* recovery_;
};

// The capture road's parts wired to the fake Google and the fake workflow server, over a
// rolling buffer in the test's home, with windows without a face.
class CaptureRoadTest : public CaptureRoadFixture<CaptureRoad, HeadlessSessionWindow> {
protected:
    // Runs after the base fixture is built, so the coordinator, the gate and the other inherited
    // members are ready to be used.
    CaptureRoadTest() { makeController(); }

    // Can be called again to stand for a new start: the new road is complete before the assignment
    // destroys the old one, while the alerts and busy edges gathered so far remain.
    void makeController() {
        CaptureRoad::Options options;
        options.transcription = transcription();
        // Reads the fixture's clock at each call instead of copying it, so a test that adds a
        // second to it moves the road's time as well.
        options.now = [this] { return now; };
        options.media = &media;
        options.decoding = &gate;
        controller = std::make_unique<CaptureRoad>(*coordinator, auth, Preferences::shared(), std::move(options));
        // Errors of the runs and of the range window go into one list, in the order they are
        // raised.
        QObject::connect(&controller->runs(), &CaptureRun::errorOccurred, [this](const QString& text) { alerts << text; });
        QObject::connect(&controller->rangeWindow(), &PrepareWindowPresenter::errorOccurred,
                         [this](const QString& text) { alerts << text; });
        // Keeps each change, not just the latest state, so two overlapping captures can be shown
        // to give exactly true, then false.
        QObject::connect(&controller->runs(), &CaptureRun::busyChanged, [this](bool busy) { busyEdges << busy; });
        followRoad();
    }
};

} // namespace vt::test
