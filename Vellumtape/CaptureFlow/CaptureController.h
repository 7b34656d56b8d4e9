#pragma once

#include "VellumtapeCore/CaptureFlow/DebriefUpload.h"
#include "VellumtapeCore/CaptureRoad/PrepareWindowHandle.h"
#include "VellumtapeCore/CaptureRoad/SessionWindowHandle.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Transcription/TranscriptionClient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vt {

class AudioDecoding;
class AudioMedia;
class CaptureRegistry;
class CaptureRun;
class DirectoryService;
class DriveClient;
class GoogleAuth;
class Preferences;
class PrepareWindowPresenter;
class RecordingCoordinator;
class SessionWindows;
class StartRecovery;
class TranscriptionJobs;

// The capture road from the tray's rewind, picked files or a finished manual recording to
// the open transcript, made of its parts: the range window's presenter, the capture run,
// the session windows, the transcription jobs and the start's recovery, over one registry
// of the captures of this process. It owns them and shows the error alert. Lives on the
// main thread for the life of the process.
class CaptureController : public QObject {
    Q_OBJECT
public:
    // What the controller works with. Every field but the media has the program's default; tests point
    // the clients at local fakes and hand in their own windows.
    struct Options {
        QUrl driveApiBase;                     // empty: the sign-in's API base
        std::optional<TranscriptionClient> transcription; // the workflow server of Config
        const AudioMedia* media = nullptr;       // required: the program's (AppServices) or a test's
        const AudioDecoding* decoding = nullptr; // required, likewise
        DirectoryService* directory = nullptr;   // none: no suggestions from the people directory
        std::optional<PendingStore> pendingStore; // the default "pending" folder
        SessionWindowFactory makeSessionWindow;   // the session viewer
        PrepareWindowFactory makePrepareWindow;   // the range selection window
        std::function<double()> now;              // epoch seconds
        // The range window's Tessavin upload; nullptr: the chat workspace's, on the desktop.
        std::shared_ptr<DebriefUpload> debriefUpload;
        // Whether an error shows the modal "vellumtape 오류" with "닫기" and "오류 복사하고 닫기";
        // it is told by `errorOccurred` either way (tests keep only that).
        bool showsErrorAlert = true;
    };

    CaptureController(RecordingCoordinator& coordinator, GoogleAuth& auth, Preferences& preferences, Options options,
                      QObject* parent = nullptr);
    ~CaptureController() override;

    PrepareWindowPresenter& rangeWindow() const { return *rangeWindow_; }
    CaptureRun& runs() const { return *run_; }
    TranscriptionJobs& jobs() const { return *jobs_; }
    StartRecovery& recovery() const { return *recovery_; }

    const QList<std::shared_ptr<SessionWindowHandle>>& sessions() const;
    PrepareWindowHandle* prepare() const;
    // True while at least one capture's audio is being cut, composed or uploaded.
    bool extracting() const;
    // The jobs of the running process still under way.
    int runningJobs() const;

    // The process is ending: audio of the buffer being made stops at once instead of holding
    // up the exit; the capture's record stays, and the next start makes the audio again.
    void applicationWillTerminate();

    // The application's error alert.
    void showError(const std::exception& error);
    void showError(const QString& description);

signals:
    // Work that makes the item show the transcribing state began (true) or all of it ended.
    void busyChanged(bool busy);
    // The range window opened (true) or closed.
    void prepareChanged(bool open);
    // The range window asks for the calendar's consent again.
    void calendarReauthRequested(PrepareWindowHandle* prepare);
    // An error for the user, as the alert shows it.
    void errorOccurred(const QString& description);

private:
    RecordingCoordinator* coordinator_;
    bool showsErrorAlert_;
    std::shared_ptr<CaptureRegistry> registry_;
    std::shared_ptr<DriveClient> drive_; // shared with jobs that outlive a call
    SessionWindows* sessions_;
    TranscriptionJobs* jobs_;
    CaptureRun* run_;
    PrepareWindowPresenter* rangeWindow_;
    StartRecovery* recovery_;
};

} // namespace vt
