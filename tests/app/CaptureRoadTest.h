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
class CaptureRoadTest : public CaptureRoadFixture<CaptureController, PlainSessionWindow> {
protected:
    CaptureRoadTest() { makeController(); }

    // The plain windows by default; the application's own windows when asked.
    void makeController(bool applicationWindows = false) {
        CaptureController::Options options;
        options.showError = [this](const QString& text) { alerts << text; };
        options.transcription = transcription();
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
        followRoad();
    }
};

inline SessionWindowAdapter& viewer(CaptureController& c, int i = 0) {
    return dynamic_cast<SessionWindowAdapter&>(*c.sessions().at(i));
}

} // namespace vt::test
