/*
 * Builds a fresh capture controller for each test and gathers the signals it sends, so a test can
 * drive a capture and then check what was reported. The fixture's constructor wires the controller
 * to the plain windows. A test that needs the application's windows resets the controller and
 * calls the same builder with true, then reaches the session windows through the cast helper at
 * the end. The clock, the decoder gate and the collected signals belong to the fixture, so they
 * carry over when one test builds several controllers in turn to imitate restarts.
 */
#pragma once

#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "tests/app/doubles/TestAppServices.h"
#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "Vellumtape/CaptureFlow/CaptureController.h"
#include "VellumtapeCore/CaptureRoad/CaptureRun.h"
#include "Vellumtape/CaptureFlow/PrepareWindowAdapter.h"
#include "VellumtapeCore/CaptureRoad/PrepareWindowPresenter.h"
#include "Vellumtape/CaptureFlow/SessionWindowAdapter.h"
#include "VellumtapeCore/CaptureRoad/StartRecovery.h"
#include "VellumtapeCore/CaptureRoad/TranscriptionJobs.h"
#include "Vellumtape/CaptureFlow/UploadFilePicker.h"
#include "VellumtapeCore/Composition/AudioDuration.h"
#include "VellumtapeCore/Composition/PartialAudioFile.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Drive/DriveSweep.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Playback/PreviewPlayback.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"
#include "tests/support/BasicSessionModel.h"
#include "tests/support/CaptureRoadParts.h"
#include "tests/app/doubles/PlainPrepareWindow.h"
#include "tests/app/doubles/PlainSessionWindow.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/FakeGoogle.h"
#include "tests/fakes/FakeTranscriptionServer.h"
#include "tests/support/Await.h"
#include "tests/support/KoreanText.h"
#include "tests/support/MemoryCredentialBackend.h"
#include "tests/support/TestHome.h"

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
    // Null means there is no player at all, not one that plays silence.
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return nullptr; }
};

// A capture controller wired to the fake Google and the fake workflow server, over a
// rolling buffer in the test's home, with the plain windows.
class CaptureRoadTest : public CaptureRoadFixture<CaptureController, PlainSessionWindow> {
protected:
    // The base fixture is complete by now, so the coordinator and the fakes it holds can be handed
    // to the controller.
    CaptureRoadTest() { makeController(); }

    // The plain windows by default; the application's own windows when asked.
    void makeController(bool applicationWindows = false) {
        CaptureController::Options options;
        // Error texts reach the test through errorOccurred below and collect in alerts.
        options.showsErrorAlert = false;
        options.transcription = transcription();
        // Reads the fixture's clock at each call, so a test that moves now also moves it for a
        // controller already built.
        options.now = [this] { return now; };
        options.media = &media;
        // Passed by address: a test holds or opens this same gate while the controller is using
        // it.
        options.decoding = &gate;
        if (applicationWindows) {
            // The second argument is the sound backend; these windows get none.
            options.makeSessionWindow = SessionWindowAdapter::factory(testAppServices(auth, nullptr));
            PrepareWindowAdapter::Services services;
            services.preferences = &Preferences::shared(); // the test home's
            services.output = std::make_shared<NoSound>();
            options.makePrepareWindow = PrepareWindowAdapter::factory(services);
        } else {
            options.makeSessionWindow = PlainSessionWindow::factory();
            options.makePrepareWindow = PlainPrepareWindow::factory();
        }
        // The new controller is built before the assignment destroys the old one. Tests therefore
        // call controller.reset() first, or two controllers would briefly share the coordinator
        // and preferences.
        controller = std::make_unique<CaptureController>(*coordinator, auth, Preferences::shared(), std::move(options));
        // One capture from start to end leaves {true, false} here. The connection dies with its
        // controller, so each build connects anew, while the list keeps earlier entries.
        QObject::connect(controller.get(), &CaptureController::busyChanged, [this](bool busy) { busyEdges << busy; });
        QObject::connect(controller.get(), &CaptureController::errorOccurred, controller.get(),
                         [this](const QString& text) { alerts << text; });
        followRoad();
    }
};

// Needs a controller built with makeController(true): with the plain windows the reference cast
// throws std::bad_cast. The index must be below the number of open sessions. The reference owns
// nothing, so fetch it again after rebuilding the controller.
inline SessionWindowAdapter& viewer(CaptureController& c, int i = 0) {
    return dynamic_cast<SessionWindowAdapter&>(*c.sessions().at(i));
}

} // namespace vt::test
