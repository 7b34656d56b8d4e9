/*
 * Wires the capture flow's parts together in one constructor and then mostly forwards calls to
 * them. The constructor first fills in whatever the options left out, then creates the parts in
 * dependency order, and last connects their signals. The parts work over one registry and one
 * pending store, so a capture recorded by one can be found by another. Queries go straight to the
 * part that holds the state, while errors from the run and the range window come back through
 * `showError`.
 */
#include "Vellumtape/CaptureFlow/CaptureController.h"

#include "Vellumtape/Support/AppServices.h"
#include "Platform/Audio/QtPreviewPlayback.h"
#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"
#include "VellumtapeCore/CaptureRoad/CaptureRun.h"
#include "Vellumtape/CaptureFlow/PrepareWindowAdapter.h"
#include "VellumtapeCore/CaptureRoad/PrepareWindowPresenter.h"
#include "Vellumtape/CaptureFlow/SessionWindowAdapter.h"
#include "VellumtapeCore/CaptureRoad/SessionWindows.h"
#include "VellumtapeCore/CaptureRoad/StartRecovery.h"
#include "VellumtapeCore/CaptureRoad/TranscriptionJobs.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Drive/DriveClient.h"
#include "Vellumtape/Prepare/ErrorAlert.h"
#include "Vellumtape/Auth/DesktopOpener.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Slack/SlackDebriefUpload.h"
#include "VellumtapeCore/Slack/SlackUserAuth.h"
#include "VellumtapeCore/Support/Error.h"

namespace vt {

namespace {

// What every range window of the controller shares: the people directory and the
// preview's sound output.
PrepareWindowAdapter::Services rangeWindowServices(Preferences& preferences, const AudioDecoding& decoding,
                                                 DirectoryService* directory) {
    // The preferences and the directory are held as plain pointers, so both must outlive the
    // services; a null directory is passed on as it is.
    PrepareWindowAdapter::Services services;
    services.preferences = &preferences;
    services.directory = directory;
    services.output = std::make_shared<QtPreviewPlaybackFactory>(decoding);
    return services;
}

} // namespace

// `options` is taken by value because the body fills its gaps in place and later moves the window
// factories out of it.
CaptureController::CaptureController(RecordingCoordinator& coordinator, GoogleAuth& auth, Preferences& preferences,
                                     Options options, QObject* parent)
    : QObject(parent), coordinator_(&coordinator), showsErrorAlert_(options.showsErrorAlert),
      registry_(std::make_shared<CaptureRegistry>()), drive_(std::make_shared<DriveClient>(auth, options.driveApiBase)) {
    const AudioMedia* media = options.media;
    const AudioDecoding* decoding = options.decoding;
    // Settled once so that the session windows, jobs, run and recovery get the same store, whether
    // given or default.
    const PendingStore pendingStore = options.pendingStore ? *options.pendingStore : PendingStore();
    // The default window factories dereference `media` and `decoding`, so neither may be null
    // here.
    if (!options.makeSessionWindow) options.makeSessionWindow = SessionWindowAdapter::factory({preferences, auth, *media, *decoding, {}, options.directory});
    if (!options.makePrepareWindow) options.makePrepareWindow = PrepareWindowAdapter::factory(rangeWindowServices(preferences, *decoding, options.directory));
    // The opener is set on the process-wide sign-in object, so a caller that supplies its own
    // upload leaves that shared state untouched.
    if (!options.debriefUpload) {
        // The Tessavin upload through the desktop's opener (xdg-open, which honours $BROWSER):
        // the shared chat-workspace sign-in opens its authorisation page there (a desktop that
        // cannot ends the sign-in at once with that reason), and so does the channel's deep link.
        SlackUserAuth::shared().setBrowserOpener(&openInDesktopOrTell);
        options.debriefUpload = std::make_shared<SlackDebriefUpload>(SlackUserAuth::shared(), Config::tessavinMemberID(),
                                                                     [](const QUrl& link) { return openInDesktop(link); });
    }

    // The order matters: the run takes the pointers to the session windows and jobs, and the range
    // window and recovery take the run's. Creating one earlier would hand over an uninitialised
    // pointer.
    sessions_ = new SessionWindows(std::move(options.makeSessionWindow), pendingStore, registry_, this);
    jobs_ = new TranscriptionJobs(auth, drive_, options.transcription ? *options.transcription : TranscriptionClient(),
                                  pendingStore, registry_, this);
    // `options.now` is copied here, not moved, because the range window needs it again below.
    run_ = new CaptureRun(
        {&coordinator, &preferences, media, decoding, drive_, pendingStore, registry_, sessions_, jobs_, options.now}, this);
    rangeWindow_ = new PrepareWindowPresenter({&coordinator, &auth, &preferences, options.driveApiBase, media, decoding,
                                             std::move(options.makePrepareWindow), options.debriefUpload, run_, options.now},
                                            this);
    recovery_ = new StartRecovery({&coordinator, &auth, drive_, pendingStore, registry_, sessions_, jobs_, run_}, this);

    // The open state is read from the presenter when the signal arrives: a window gives true, null
    // gives false.
    connect(rangeWindow_, &PrepareWindowPresenter::windowChanged, this,
            [this] { emit prepareChanged(rangeWindow_->window() != nullptr); });
    connect(rangeWindow_, &PrepareWindowPresenter::calendarReauthRequested, this, &CaptureController::calendarReauthRequested);
    connect(run_, &CaptureRun::busyChanged, this, &CaptureController::busyChanged);
    // A lambda picks the QString overload; a bare pointer to the overloaded `showError` would be
    // ambiguous in `connect`.
    const auto alert = [this](const QString& description) { showError(description); };
    connect(run_, &CaptureRun::errorOccurred, this, alert);
    connect(rangeWindow_, &PrepareWindowPresenter::errorOccurred, this, alert);
}

// The parts are QObject children of the controller, so the base destructor deletes them and
// nothing is deleted by hand.
CaptureController::~CaptureController() = default;

const QList<std::shared_ptr<SessionWindowHandle>>& CaptureController::sessions() const { return sessions_->windows(); }

// Null while no range window is open.
PrepareWindowHandle* CaptureController::prepare() const { return rangeWindow_->window(); }

bool CaptureController::extracting() const { return run_->extracting(); }

int CaptureController::runningJobs() const { return jobs_->runningJobs(); }

// Only the run is told; the jobs and windows get no call from here.
void CaptureController::applicationWillTerminate() { run_->applicationWillTerminate(); }

void CaptureController::showError(const std::exception& error) { showError(Error::describe(error)); }

void CaptureController::showError(const QString& description) {
    // Emitted before the modal alert, so directly connected listeners hear of the error without
    // waiting for the user to close it.
    emit errorOccurred(description);
    if (showsErrorAlert_) ErrorAlert::show(nullptr, description);
}

} // namespace vt
