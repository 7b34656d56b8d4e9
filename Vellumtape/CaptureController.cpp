/*
 * Turns buffered audio, picked files or a finished manual recording into a transcript shown in a
 * session window. A range window's commit or presentManualResult leads to run, which reserves a
 * capture folder and starts runTask; extractAndUpload makes and uploads the audio, and job
 * requests and polls the transcription. A PendingStore record follows the capture from its upload
 * until the transcript is settled or the job fails, and recoverPending reads what is left at the
 * next start. liveIds_ and liveDriveFiles_ mark what this run owns, so that the sweep and the
 * folder clean-up pass over it. The static coroutines take a QPointer to the controller, because
 * it may go while they are suspended.
 */
#include "CaptureController.h"

#include "Accounts/GoogleAuth.h"
#include "Accounts/GoogleAuthError.h"
#include "Audio/ArchiveName.h"
#include "Audio/AudioComposer.h"
#include "Audio/AudioDuration.h"
#include "Audio/AudioExport.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "Audio/FfmpegAudioMedia.h"
#include "Audio/LevelSidecar.h"
#include "Audio/SegmentExporter.h"
#include "Audio/SilenceCheck.h"
#include "Capture/CaptureId.h"
#include "Capture/RangeWindowAdapter.h"
#include "Capture/SessionWindowAdapter.h"
#include "Slack/SlackDesktop.h"
#include "Capture/RecordingCoordinator.h"
#include "Directory/DirectoryService.h"
#include "Drive/DriveError.h"
#include "Drive/DriveSweep.h"
#include "Logging/DebugLog.h"
#include "Preview/PreviewTranscriber.h"
#include "Audio/QtPreviewPlayback.h"
#include "Stores/ArchiveStore.h"
#include "Stores/FileSystemError.h"
#include "Stores/RingBufferStore.h"
#include "Support/Background.h"
#include "Support/Preferences.h"
#include "Support/SafeFile.h"
#include "Transcription/TranscriptBuilder.h"
#include "Transcription/TranscriptionFailure.h"
#include "UsageStats.h"
#include "WindowSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <cmath>

namespace vt {

// The audio's name inside a capture folder. makePending writes under it and reopenKept rebuilds
// the path from it, so a changed name would no longer match the audio of captures kept by an
// earlier run.
const QString CaptureController::captureFileName = QStringLiteral("capture.m4a");
// runTask shows this text as a failed phase and arms no retry with it; the run itself still ends
// as RunEnd::silent, which lets a manual recording be retired.
const QString CaptureController::silenceText = QStringLiteral(
    "녹음된 구간이 전부 무음입니다. 전사를 건너뛰었습니다.\n\n마이크가 음소거되어 있거나(외장 마이크의 뮤트 버튼 포함) "
    "입력 장치가 엉뚱한 것으로 선택돼 있는지 확인하세요.");

// The message is the same whatever the code is; the code is there for callers that need to tell
// errors apart.
CaptureController::ManualResultError::ManualResultError(Code code)
    : Error(QStringLiteral("녹음된 것이 없습니다. 너무 짧게 끝났거나 파일을 쓰지 못했습니다.")), code_(code) {}

namespace {

void log(const QString& line) { DebugLog::shared().record(line); }

// Throws the stored exception again to find its type, so the pointer must not be null. Error is
// itself a std::exception: its handler has to stand first, or the broader one would take it and
// the text would come from what() instead of message().
QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("알 수 없는 오류");
    }
}

// The failed phase of an error: the window shows its text without a server's own words,
// and "오류 복사" copies the whole description.
SessionJobPhase failedPhase(const std::exception_ptr& error) {
    const QString description = describe(error);
    QString shown = description;
    try {
        std::rethrow_exception(error);
    } catch (const DriveError& e) {
        shown = e.shownMessage();
    } catch (const GoogleAuthError& e) {
        shown = e.shownMessage();
    } catch (...) {
    }
    // Two equal texts give the one-argument phase. When the shown text differs, the full
    // description goes along as the second argument, so that nothing is lost for copying.
    return shown == description ? SessionJobPhase::failed(description) : SessionJobPhase::failed(shown, description);
}

// Goes by the exception type alone. A failure that merely follows from a closed window, such as a
// missing file, is not recognized here, which is why runTask also asks the cancel token.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

QString seconds2(double s) { return QString::asprintf("%.2f초", s); }

// Rounds to the nearest millisecond instead of cutting off: 12.3456 s becomes 12345.6 and then
// 12346 ms. The result is in UTC.
QDateTime dateOf(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(qRound64(epochSeconds * 1000), Qt::UTC); }

// The shortest decimal that reads back as the same number, with ".0" on whole numbers.
QString shortestDecimal(double value) {
    // 0.5 stays "0.5" and 1 becomes "1.0". Text with an exponent, such as "1e+20", is left alone,
    // and the tests for 'n' and 'i' keep ".0" off nan and inf.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i')) text += QStringLiteral(".0");
    return text;
}

// A function-local static, so there is one presenter for the whole process, shared by every
// controller. While it is empty, showError falls back to a message box.
std::function<void(const QString&)>& errorPresenter() {
    static std::function<void(const QString&)> presenter;
    return presenter;
}

// Runs a coroutine nobody waits for.
void fireRelease(TranscriptionClient client, QString jobId) {
    // The client and the id are passed as parameters, not captured: the lambda object is gone at
    // the end of this statement, while parameters are moved into the coroutine's own frame and
    // last until it finishes. The returned task is dropped, so the caller learns nothing about the
    // outcome.
    [](TranscriptionClient c, QString id) -> QCoro::Task<void> { co_await c.release(id); }(std::move(client),
                                                                                          std::move(jobId));
}

CaptureNotes notesOf(const PendingSession& pending) {
    return CaptureNotes{pending.attendees, pending.keywords, pending.eventTitle, pending.attendeeEmails};
}

// What follows a received transcript: the server forgets it, the Drive file loses its link
// and moves under its kept name into the application folder, the record goes.
QCoro::Task<void> settleTranscribed(std::shared_ptr<DriveClient> drive, TranscriptionClient client, PendingStore store,
                                    std::shared_ptr<SessionJobModel> model, PendingSession pending) {
    if (pending.jobId) fireRelease(client, *pending.jobId);
    if (const std::optional<QString> fileId = pending.driveFileId) {
        // Each Drive step keeps its failure to itself. A file that could not be unshared is still
        // moved, and one that could not be moved still gets its id into the model.
        std::exception_ptr step;
        try {
            co_await drive->revokePublic(*fileId);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("공유 해제 실패 %1: %2").arg(*fileId, describe(step)));
        std::optional<QString> appFolder;
        std::optional<QString> tmpFolder;
        try {
            appFolder = co_await drive->appFolderId();
        } catch (...) {
        }
        try {
            tmpFolder = co_await drive->tmpFolderId();
        } catch (...) {
        }
        step = nullptr;
        try {
            // A folder lookup that failed above arrives here as an empty optional; the renaming is
            // tried all the same.
            co_await drive->keep(*fileId, DriveSweep::keptName(pending.captureStart), tmpFolder, appFolder);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("보관 이름 변경 실패 %1: %2").arg(*fileId, describe(step)));
        model->setDriveAudioFileId(*fileId);
    }
    // The record goes last. If the process ends during the Drive steps, the record is still there,
    // and recoverPending finishes the tidying through settleKept.
    store.remove(pending.id);
}

} // namespace

// Counts the captures whose audio is being prepared; the busy hook hears only the edges.
class BusyGuard {
public:
    // Counting up in the constructor and down in the destructor ties the count to a scope. In a
    // coroutine the guard lives in the frame, so it spans the suspensions and is also undone when
    // an exception leaves the body.
    explicit BusyGuard(CaptureController* owner) : owner_(owner) { owner_->setBusy(true); }
    ~BusyGuard() {
        // The controller may be destroyed while a coroutine holding the guard is suspended; the
        // QPointer is then null and there is no count left to lower.
        if (owner_) owner_->setBusy(false);
    }
    // A copy would lower the count a second time for a single raise, and the busy state would end
    // while a capture is still being prepared.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    QPointer<CaptureController> owner_;
};

namespace {

// The on-device preview of a stretch of the range window: the composed audio goes to a
// private temporary folder, the shared transcriber reads it from there.
QCoro::Task<QList<PreviewLine>> transcribeComposition(const AudioMedia* media, AudioComposition audio, TimeRange window) {
    // The folder object sits in the coroutine frame and deletes the directory when the coroutine
    // ends. It therefore has to stay in scope until the transcriber has finished reading the file,
    // not just until the file is written.
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("vellumtape-preview-XXXXXX")));
    if (!folder.isValid()) throw FileSystemError::makingFolder(folder.path(), folder.errorString());
    const QString path = folder.filePath(QStringLiteral("preview.m4a"));
    auto writing = AudioExport::write(*media, std::move(audio), path);
    co_await std::move(writing);
    auto decoding = PreviewTranscriber::shared().transcribe(path, window);
    co_return co_await std::move(decoding);
}

// What every range window of the controller shares: the people directory, the preview's
// sound output, the on-device preview and the signed-in e-mail.
RangeWindowAdapter::Services rangeWindowServices(const CaptureController::Options& options) {
    // Needs media, decoding and auth to be set, since decoding is dereferenced at once. The
    // lambdas copy the pointers and not the options, so the pointed-to objects must outlive every
    // range window.
    RangeWindowAdapter::Services services;
    services.directory = &DirectoryService::shared();
    services.output = std::make_shared<QtPreviewPlaybackFactory>(*options.decoding);
    services.transcribePreview = [media = options.media](AudioComposition audio, TimeRange window) {
        return transcribeComposition(media, std::move(audio), window);
    };
    services.selfEmail = [auth = options.auth]() { return auth->email(); };
    return services;
}

} // namespace

CaptureController::CaptureController(RecordingCoordinator& coordinator, QObject* parent)
    : CaptureController(coordinator, Options{}, parent) {}

// The initializers run before the body fills in the default for auth, so drive_ and calendar_ each
// repeat the fallback to the shared sign-in. Both then use the same account source as the rest of
// the controller.
CaptureController::CaptureController(RecordingCoordinator& coordinator, Options options, QObject* parent)
    : QObject(parent), coordinator_(&coordinator), options_(std::move(options)),
      drive_(std::make_shared<DriveClient>(options_.auth ? *options_.auth : GoogleAuth::shared(), options_.driveApiBase)),
      calendar_(options_.auth ? *options_.auth : GoogleAuth::shared(), options_.driveApiBase),
      transcription_(options_.transcription ? *options_.transcription : TranscriptionClient()),
      pendingStore_(options_.pendingStore ? *options_.pendingStore : PendingStore()) {
    if (!options_.auth) options_.auth = &GoogleAuth::shared();
    if (!options_.media) options_.media = &FfmpegAudioMedia::shared();
    if (!options_.decoding) options_.decoding = &FfmpegAudioDecoder::shared();
    if (!options_.makeSessionWindow) options_.makeSessionWindow = SessionWindowAdapter::factory();
    // Stays below the defaults for auth, media and decoding: rangeWindowServices reads all three
    // from options_.
    if (!options_.makePrepareWindow) options_.makePrepareWindow = RangeWindowAdapter::factory(rangeWindowServices(options_));
    if (!options_.debriefUpload) options_.debriefUpload = makeDesktopDebriefUpload();
}

CaptureController::~CaptureController() = default;

// Seconds since the epoch with millisecond resolution. The replaceable clock in the options has to
// use the same unit, as the value is compared with chunk times and turned into dates.
double CaptureController::now() const {
    return options_.now ? options_.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString CaptureController::sessionsRoot() const { return coordinator_->store().sessionsDirectory(); }

bool CaptureController::removeSessionFolder(const QString& path) const {
    // A path that does not lie inside the sessions directory is left untouched and answered with
    // false. Records read from disk carry their own folder path, and this test keeps a strange one
    // from deleting something elsewhere.
    if (!PendingStore::isInside(QUrl::fromLocalFile(path), sessionsRoot())) return false;
    return removeRecursively(path);
}

void CaptureController::setBusy(bool busy) {
    const int before = busyCount_;
    busyCount_ += busy ? 1 : -1;
    if (busyCount_ < 0) busyCount_ = 0;
    // Calls the hook when the count leaves or reaches zero. For two overlapping captures the count
    // runs 0, 1, 2, 1, 0: the hook hears true at the first step and false at the last, and nothing
    // in between.
    if ((before == 0) != (busyCount_ == 0) && onBusyChanged) onBusyChanged(busyCount_ > 0);
}

// MARK: activation policy and the error alert

void CaptureController::syncActivationPolicy() {
    // The policy is worked out anew from the open windows and settings, not tracked by events, so
    // callers must change that state first and call this afterwards.
    const bool regular = !sessions_.isEmpty() || prepare_ || isManualWindowOpen() || isSettingsOpen() || isDockOnly();
    const ActivationPolicy wanted = regular ? ActivationPolicy::regular : ActivationPolicy::accessory;
    if (wanted == policy_) return;
    // Stored before the hook runs: if the hook leads back here with unchanged windows, the
    // comparison above ends the call.
    policy_ = wanted;
    if (onActivationPolicyChanged) onActivationPolicyChanged(wanted);
}

void CaptureController::setErrorPresenter(std::function<void(const QString&)> presenter) {
    // Replaces the presenter for all controllers in the process; an empty function brings the
    // message box back.
    errorPresenter() = std::move(presenter);
}

void CaptureController::showError(const std::exception& error) {
    const auto* e = dynamic_cast<const Error*>(&error);
    showError(e ? e->message() : QString::fromUtf8(error.what()));
}

void CaptureController::showError(const QString& description) {
    if (errorPresenter()) {
        errorPresenter()(description);
        return;
    }
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("vellumtape 오류"));
    box.setTextFormat(Qt::PlainText);
    setPlainInformativeText(box, description);
    box.addButton(QStringLiteral("닫기"), QMessageBox::AcceptRole);
    QPushButton* copy = box.addButton(QStringLiteral("오류 복사하고 닫기"), QMessageBox::ActionRole);
    box.activateWindow();
    // exec runs a nested event loop, so timers, coroutines and other windows go on while the box
    // is open. Callers should not expect the controller's state to be the same after showError
    // returns.
    box.exec();
    if (box.clickedButton() == copy) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(description);
    }
}

// MARK: the range selection window

void CaptureController::beginCapture(double secondsBack) {
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // lengths.
    if (!(secondsBack > 0)) return;
    // There is one range window at a time. A second request brings the open one to the front, and
    // the newly asked length is dropped.
    if (prepare_) {
        prepare_->show();
        return;
    }
    // The end is read before the routers close their chunks, so the range does not reach past the
    // moment of closing. With now at 1000 and secondsBack 60 the window opens on 940 to 1000.
    const double upper = now();
    const double lower = upper - secondsBack;
    coordinator_->micRouter().closeChunks();
    coordinator_->sysRouter().closeChunks();
    presentPrepare(PrepareModel::Source::drag({lower, upper}), CaptureOrigin::rewind);
}

void CaptureController::presentPrepare(const PrepareModel::Source& source, CaptureOrigin origin) {
    // The factory may return nothing. prepare_ then stays empty, no policy change follows, and a
    // later request can try again.
    prepare_ = options_.makePrepareWindow(prepareRequest(source, origin));
    if (!prepare_) return;
    prepare_->show();
    syncActivationPolicy(); // the window's show made the application regular

}

void CaptureController::closePrepare() {
    // A second close finds prepare_ already empty and does nothing.
    if (!prepare_) return;
    prepare_->orderOut();
    // The window is still inside its own close: let it go once the event loop turns.
    std::shared_ptr<PrepareWindowHandle> closing(prepare_.release());
    // The lambda holds the last reference, so the window is destroyed when the timer's call is
    // disposed of. prepare_ was emptied by release above, which is why syncActivationPolicy
    // already counts the window as closed although the object still lives.
    QTimer::singleShot(0, this, [closing] {});
    syncActivationPolicy();
}

namespace {

// The shared pointer to the store is a parameter on purpose of lifetime: it lives in the frame and
// keeps the store valid for the exporter, which is built on a reference to it, across the
// suspension.
QCoro::Task<AudioComposition> composeDrag(QPointer<CaptureController> self, std::shared_ptr<RingBufferStore> store,
                                          const AudioMedia* media, TimeRange window, QStringList streams) {
    if (!self) throw CancelledError();
    const SegmentExporter exporter(*store, *media);
    QList<TimeRange> ranges{window};
    co_return co_await exporter.composition(std::move(ranges), std::move(streams));
}

// Takes no streams, as a plan made of files has no microphone and speaker tracks to choose
// between. The plan is a copy, so trimming it for one stretch leaves the window's plan whole.
QCoro::Task<AudioComposition> composePlan(QPointer<CaptureController> self, const AudioMedia* media,
                                          UploadLayout::Plan plan, TimeRange window) {
    if (!self) throw CancelledError();
    co_return co_await AudioComposer::composition(*media, plan.trimmed(window));
}

// Reading levels runs in the background so that the window stays responsive. The job holds its own
// reference to the store, which keeps the store alive even if the controller goes before the job
// ends.
QCoro::Task<QList<PrepareModel::Lane>> bufferLanes(std::shared_ptr<RingBufferStore> store, TimeRange range) {
    auto job = [store, range] {
        return QList<PrepareModel::Lane>{
            {QStringLiteral("mic"), QStringLiteral("마이크"), QStringLiteral("mic"), store->levels(QStringLiteral("mic"), range)},
            {QStringLiteral("sys"), QStringLiteral("스피커"), QStringLiteral("speaker.wave.2"),
             store->levels(QStringLiteral("sys"), range)}};
    };
    co_return co_await runInBackground(std::move(job));
}

// An empty result means that no levels could be computed. The sidecar is written for chunks of the
// ring buffer but not for picked files, beside which nothing should appear.
QCoro::Task<std::optional<QList<float>>> computeLevels(const AudioDecoding* decoding, ChunkFile chunk, bool writeSidecar) {
    auto job = [decoding, chunk, writeSidecar]() -> std::optional<QList<float>> {
        auto levels = LevelSidecar::compute(chunk.url, *decoding);
        if (levels && writeSidecar) {
            try {
                LevelSidecar::write(*levels, chunk.url);
            } catch (...) {
                // the levels are still shown; the next window computes them again
            }
        }
        return levels;
    };
    co_return co_await runInBackground(std::move(job));
}

// Both streams are read in the same background job and merged into one track, so the window
// receives a single result for the range.
QCoro::Task<TranscriptTrack> bufferTranscript(std::shared_ptr<RingBufferStore> store, TimeRange range) {
    auto job = [store, range] {
        return TranscriptTrack::merge(
            {store->transcript(QStringLiteral("mic"), range), store->transcript(QStringLiteral("sys"), range)});
    };
    co_return co_await runInBackground(std::move(job));
}

// The calendar client is a member of the controller and is passed as a bare pointer. It may be
// touched only after self has proved to be alive; otherwise the window gets the unavailable answer
// instead of an exception.
QCoro::Task<MeetingEventLookup> eventsOf(QPointer<CaptureController> self, CalendarClient* calendar, TimeRange range) {
    if (!self) co_return MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable);
    co_return co_await calendar->events(range.lower, range.upper);
}

QCoro::Task<void> saveBufferAudio(std::shared_ptr<RingBufferStore> store, const AudioMedia* media, QList<TimeRange> ranges,
                                  ChannelSelection channels, QString path) {
    const SegmentExporter exporter(*store, *media);
    co_await exporter.exportTo(std::move(ranges), channels.streams(), std::move(path));
}

QCoro::Task<void> savePlanAudio(const AudioMedia* media, UploadLayout::Plan plan, QList<TimeRange> ranges, QString path) {
    // An empty list writes no file. Otherwise the ranges must be in ascending order, because one
    // continuous span is cut from the first start to the last end: 10 to 20 and 40 to 50 give 10
    // to 50.
    if (ranges.isEmpty()) co_return;
    const UploadLayout::Plan span = plan.trimmed({ranges.first().lower, ranges.last().upper});
    co_await AudioComposer::compose(*media, span, std::move(path));
}

} // namespace

// Packs everything the range window may ask for into callbacks. They hold the store, media and
// decoder directly and the controller through a QPointer, since a window or a running load can
// outlast it. Callbacks that are left unset for a source, such as calendar events for files, are
// simply not offered.
PrepareRequest CaptureController::prepareRequest(const PrepareModel::Source& source, CaptureOrigin origin) {
    QPointer<CaptureController> self(this);
    const auto store = coordinator_->sharedStore();
    const AudioMedia* media = options_.media;
    const AudioDecoding* decoding = options_.decoding;

    PrepareRequest request;
    request.source = source;
    if (source.isDrag()) {
        const double lower = source.range.lower;
        const double upper = source.range.upper;
        // Without any available audio the earliest time falls back to the range's own start. With
        // lower at 5000 and a history of 600 the bounds then begin at 4400; with audio reaching
        // back to 3000 they begin at 3000.
        const double earliest = store->earliestAvailableTime().value_or(lower);
        request.bounds = {std::min(lower - prepareHistorySeconds, earliest), upper};
        if (const auto archive = store->archive()) request.earliestArchived = archive->earliestAvailableTime();
        request.compose = [self, store, media](TimeRange window, QStringList streams) {
            return composeDrag(self, store, media, window, std::move(streams));
        };
        request.loadLevels = [store](TimeRange range) { return bufferLanes(store, range); };
        request.fillPending = [decoding](ChunkFile chunk) { return computeLevels(decoding, std::move(chunk), true); };
        CalendarClient* calendar = &calendar_;
        request.loadEvents = [self, calendar](TimeRange range) { return eventsOf(self, calendar, range); };
        request.loadTranscript = [store](TimeRange range) { return bufferTranscript(store, range); };
        request.saveAudio = [store, media](QList<TimeRange> ranges, ChannelSelection channels, QString path) {
            return saveBufferAudio(store, media, std::move(ranges), channels, std::move(path));
        };
    } else {
        const UploadLayout::Plan plan = source.plan;
        // At least one second long, so that an empty or very short plan does not give a range of
        // zero length. presentManualResult applies the same minimum to its selection.
        request.bounds = {0, std::max(plan.totalDuration, 1.0)};
        request.compose = [self, media, plan](TimeRange window, QStringList) { return composePlan(self, media, plan, window); };
        // A coroutine lambda reads its captures through the lambda object. This body has no
        // suspension point and runs through within the call, while the object is alive; an added
        // co_await would need the plan as a parameter instead.
        request.loadLevels = [plan](TimeRange range) -> QCoro::Task<QList<PrepareModel::Lane>> {
            QList<ChunkFile> chunks;
            for (const UploadLayout::Placement& p : plan.placements) chunks.append(ChunkFile(p.url, p.offset, p.duration));
            // The lookup returns no levels for any placement, so that opening the window does not
            // wait for decoding; fillPending computes them one chunk at a time.
            const LevelTrack track = LevelTrack::assemble(chunks, range, [](const ChunkFile&) { return std::nullopt; });
            co_return QList<PrepareModel::Lane>{{QStringLiteral("file"), QStringLiteral("파일"), QStringLiteral("doc"), track}};
        };
        request.fillPending = [decoding](ChunkFile chunk) { return computeLevels(decoding, std::move(chunk), false); };
        request.saveAudio = [media, plan](QList<TimeRange> ranges, ChannelSelection, QString path) {
            return savePlanAudio(media, plan, std::move(ranges), std::move(path));
        };
    }
    // Whether the window offers the Tessavin upload is decided as it opens.
    if (DebriefSettings::isEnabled(Preferences::shared())) {
        request.uploadToDebrief = [upload = options_.debriefUpload](QString path, QString title) {
            return upload->send(std::move(path), std::move(title));
        };
    }
    request.commit = [self, source, origin](PrepareModel::Outcome outcome) {
        if (self) self->run(source, origin, outcome);
    };
    request.onClose = [self] {
        if (self) self->closePrepare();
    };
    request.requestCalendarReauth = [self] {
        // prepare_ is tested as well, because the window's callbacks can still run after
        // closePrepare has taken it out of the controller.
        if (self && self->onCalendarReauth && self->prepare_) self->onCalendarReauth(self->prepare_.get());
    };
    return request;
}

// MARK: picked files and finished manual recordings

void CaptureController::openExistingFiles(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // An open range window takes precedence: it is brought forward, and the picked files are not
    // queued.
    if (prepare_) {
        prepare_->show();
        return;
    }
    measureAndPresent(QPointer<CaptureController>(this), urls);
}

QCoro::Task<void> CaptureController::measureAndPresent(QPointer<CaptureController> self, QList<QUrl> urls) {
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    // Results are matched to the files by index, so durations must have one entry for each path in
    // the same order. self may be dereferenced here because nothing has been suspended yet; after
    // this line it has to be tested again.
    const std::vector<double> durations = co_await AudioDuration::of(*self->options_.media, paths);
    if (!self || self->prepare_) co_return; // a window opened meanwhile: the files are dropped
    QList<UploadLayout::File> files;
    for (int i = 0; i < urls.size(); ++i) files.append(UploadLayout::File(urls[i], durations[size_t(i)]));
    self->presentPrepare(PrepareModel::Source::upload(UploadLayout::plan(files)), CaptureOrigin::upload);
}

// Sends a finished recording straight to a run, without a range window. Microphone chunks come
// first and speaker chunks second, and the plan is built from both lists together. A session with
// no chunks is removed at once and reported, as there would be nothing to offer again.
QCoro::Task<void> CaptureController::presentManualResult(ManualSession session, CaptureNotes notes) {
    QPointer<CaptureController> self(this);
    QList<QUrl> urls = session.chunkURLs(QStringLiteral("mic"));
    urls += session.chunkURLs(QStringLiteral("sys"));
    if (urls.isEmpty()) {
        coordinator_->manualStore().remove(session);
        showError(ManualResultError());
        co_return;
    }
    QStringList paths;
    for (const QUrl& url : urls) paths << url.toLocalFile();
    const std::vector<double> durations = co_await AudioDuration::of(*options_.media, paths);
    // The controller may have gone during the measuring, and everything below uses its members.
    if (!self) co_return;
    QList<UploadLayout::File> files;
    // The recording ran from its first chunk's start to its last chunk's end (the names
    // carry the wall-clock time each chunk was opened).
    std::optional<TimeRange> recordedAt;
    for (int i = 0; i < urls.size(); ++i) {
        files.append(UploadLayout::File(urls[i], durations[size_t(i)]));
        const auto start = ArchiveName::start(urls[i].fileName());
        // A file whose name yields no start time is still sent, but adds nothing to the recorded
        // span. If none yields one, recordedAt stays empty and makePending counts back from the
        // present.
        if (!start) continue;
        const TimeRange chunk{*start, *start + std::max(0.0, durations[size_t(i)])};
        // Widens the span by each chunk. A chunk starting at 100 and one starting at 130, each 60
        // s long, give 100 to 190, so overlapping microphone and speaker chunks are not added up.
        recordedAt = recordedAt ? TimeRange{std::min(recordedAt->lower, chunk.lower), std::max(recordedAt->upper, chunk.upper)}
                                : chunk;
    }
    const UploadLayout::Plan plan = UploadLayout::plan(files);
    log(QStringLiteral("수동 녹음 %1: 청크 %2개, %3초").arg(session.id).arg(urls.size()).arg(qint64(plan.totalDuration)));

    PrepareModel::Outcome outcome;
    outcome.channels = {true, true};
    outcome.parameters = TranscriptionParameters::make(notes.attendees, notes.keywords, Preferences::shared());
    outcome.notes = notes;
    // Covers the whole plan, so that the trimming in run takes nothing away.
    outcome.selection = {0, std::max(plan.totalDuration, 1.0)};
    outcome.selections = {outcome.selection};
    ManualSessionStore store = coordinator_->manualStore();
    // The recording is retired only once its audio reached the transcription job (or
    // proved silent); after a failure or a closed window it is offered again.
    run(PrepareModel::Source::upload(plan, recordedAt), CaptureOrigin::manual, outcome, [store, session](RunEnd end) {
        if (end != RunEnd::handedOver && end != RunEnd::silent) return;
        session.markDone();
        store.remove(session);
    });
}

// MARK: the capture run

PendingSession CaptureController::makePending(const PrepareModel::Source& source, const RingBufferStore& store) {
    // Reserves an id and a folder for one capture and returns a record that is not yet saved: a
    // record exists on disk once there is an upload to remember. Throws if the folder cannot be
    // made.
    QString base;
    QDateTime start;
    QDateTime end;
    if (source.isDrag()) {
        base = CaptureId::forRange(source.range.upper);
        start = dateOf(source.range.lower);
        end = dateOf(source.range.upper);
    } else {
        const double t = now();
        base = CaptureId::forFiles(t);
        if (source.recordedAt) {
            // A manual recording: when it was recorded, however late it is sent.
            start = dateOf(source.recordedAt->lower);
            end = dateOf(source.recordedAt->upper);
        } else {
            end = dateOf(t);
            // Files without a known recording time are dated as if they had just ended: at 1000
            // with 90 s of audio, the capture runs from 910 to 1000.
            start = dateOf(t - source.plan.totalDuration);
        }
    }
    const QString root = store.sessionsDirectory();
    const QString pendingDir = pendingStore_.directory();
    // Two captures ending in the same millisecond must not share a folder or a record.
    const QString id = CaptureId::unique(base, [&](const QString& candidate) {
        // The id must be free in three places: among the captures of this run, among the folders
        // on disk and among the saved records, since a folder and its record can exist without
        // each other.
        return liveIds_.contains(candidate) || QFileInfo::exists(root + u'/' + candidate) ||
               QFileInfo::exists(pendingDir + u'/' + candidate + QStringLiteral(".json"));
    });
    const QString folder = root + u'/' + id;
    ensurePrivateFolder(folder);
    // Entered after the folder was made, so a failure to make it does not leave the id taken. From
    // here on the clean-up and the Drive sweep treat the capture as belonging to this run.
    liveIds_.insert(id);

    PendingSession pending;
    pending.id = id;
    pending.sessionDirectory = QUrl::fromLocalFile(folder);
    pending.audioURL = QUrl::fromLocalFile(folder + u'/' + captureFileName);
    pending.captureStart = start;
    pending.captureEnd = end;
    pending.stage = PendingSession::Stage::uploading;
    return pending;
}

void CaptureController::run(const PrepareModel::Source& source, CaptureOrigin origin, const PrepareModel::Outcome& outcome,
                            std::function<void(RunEnd)> onConsumed) {
    // Narrows the source to what was selected before anything is named or dated, so the capture's
    // times are those of the selection and not of the whole window.
    const PrepareModel::Source narrowed = source.isDrag()
                                              ? PrepareModel::Source::drag(outcome.selection)
                                              : PrepareModel::Source::upload(source.plan.trimmed(outcome.selection), source.recordedAt);
    PendingSession pending;
    // No session window exists yet, so a failure here is shown as an alert. onConsumed is not
    // called, which leaves a manual recording where it is.
    try {
        pending = makePending(narrowed, coordinator_->store());
    } catch (const std::exception& e) {
        const auto* err = dynamic_cast<const Error*>(&e);
        log(QStringLiteral("캡처 자리 만들기 실패: ") + (err ? err->message() : QString::fromUtf8(e.what())));
        showError(e);
        return;
    }
    // The record keeps the notes, so that a capture resumed after a restart shows them again.
    pending.attendees = outcome.notes.attendees;
    pending.keywords = outcome.notes.keywords;
    pending.eventTitle = outcome.notes.eventTitle;
    pending.attendeeEmails = outcome.notes.emails;
    // The window opens before the audio is made, so the steps of the preparation have a place to
    // be shown.
    const auto window = openSession(pending, outcome.notes, SessionJobPhase::preparing(CaptureProgress::extracting));
    CancelSource work;
    // The window gets the source and the task its token. That link is how closing the window
    // reaches the running capture.
    window->setWork(work);
    runTask(QPointer<CaptureController>(this), window->model(), pending, narrowed, outcome, origin, std::move(onConsumed),
            work.token());
}

// Carries one capture from its source to the transcription job and reports how it ended. It also
// runs again from the handler of armPreparation, with the same record and token, so it must not
// assume that this is the first attempt.
QCoro::Task<void> CaptureController::runTask(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                             PendingSession pending, PrepareModel::Source source, PrepareModel::Outcome outcome,
                                             CaptureOrigin origin, std::function<void(RunEnd)> onConsumed,
                                             CancelToken cancel) {
    const QString id = pending.id;
    // onConsumed comes before the signal, so that a manual recording is already retired or kept
    // when listeners of runFinished look.
    auto finish = [&](RunEnd end) {
        if (onConsumed) onConsumed(end);
        if (self) emit self->runFinished(id);
    };
    std::optional<PreparedAudio> prepared;
    std::exception_ptr failure;
    // Tells the two kinds of retry apart: once it is true, a failure leads to a new upload of the
    // existing audio, before that to a new preparation. It is shared because the callback that
    // sets it holds its own copy.
    const auto audioMade = std::make_shared<bool>(false);
    try {
        auto progress = [model](CaptureProgress step) { model->setPhase(SessionJobPhase::preparing(step)); };
        auto audioReady = [model, audioMade] {
            *audioMade = true;
            model->loadPlayer();
        };
        prepared = co_await self->extractAndUpload(pending, source, outcome.selections, outcome.channels, progress,
                                                   audioReady, cancel);
    } catch (...) {
        // The exception is carried out of the handler because C++ allows no co_await inside one,
        // and the failure path below has to wait for the Drive.
        failure = std::current_exception();
    }
    if (failure) {
        // After the window closed, a file its clean-up took away is part of the cancellation.
        if (isCancellation(failure) || cancel.isCancelled()) {
            finish(RunEnd::cancelled);
            co_return;
        }
        const QString description = describe(failure);
        log(QStringLiteral("캡처 실패: ") + description);
        // The retry is in place before the failed view asks for it.
        if (self && !cancel.isCancelled()) {
            // onConsumed can be called twice for one capture: with failed at the end of this pass,
            // and with handedOver when a later retry starts the job. A callback has to bear that.
            if (*audioMade) {
                // The audio is ready: "다시 시도" uploads it again, nothing is composed anew.
                self->arm(model, pending, outcome.parameters, origin, [onConsumed] {
                    if (onConsumed) onConsumed(RunEnd::handedOver);
                });
            } else {
                // Nothing usable was made: no empty working folder stays behind, and "다시 시도"
                // prepares the audio again.
                self->removeSessionFolder(pending.sessionDirectory.toLocalFile());
                self->armPreparation(model, pending, source, outcome, origin, onConsumed, cancel);
            }
        }
        model->setPhase(failedPhase(failure));
        // A manual recording stays to be offered again: its upload that never reached the
        // job (the sharing failed) goes, or the next start would resume it beside the offer.
        if (origin == CaptureOrigin::manual && self) {
            // Copies, because the controller may be destroyed while the reclaim below is awaited.
            const std::shared_ptr<DriveClient> drive = self->drive_;
            const PendingStore store = self->pendingStore_;
            for (const PendingSession& saved : store.all()) {
                if (saved.id != id) continue;
                store.remove(id);
                if (saved.driveFileId) co_await drive->reclaim(*saved.driveFileId);
            }
        }
        finish(RunEnd::failed);
        co_return;
    }
    if (cancel.isCancelled() || !self) {
        finish(RunEnd::cancelled);
        co_return;
    }
    // No job is started and no record exists at this point, but the audio stays in its folder, so
    // the window can still play it.
    if (prepared->silent) {
        model->setPhase(SessionJobPhase::failed(silenceText));
        finish(RunEnd::silent);
        co_return;
    }
    // Passes on the record returned by the preparation, not the local one: the returned one holds
    // the Drive file id, which makes the job skip its own upload.
    self->startTranscription(prepared->pending, model, outcome.parameters, origin);
    finish(RunEnd::handedOver);
}

// Makes the audio file, checks it for silence, then uploads and shares it. Cancellation is tested
// between the steps, where it is clear what has to be undone: before the upload an exception is
// enough, after it the Drive file must be reclaimed first. The returned record has a file id
// unless the audio was silent.
QCoro::Task<CaptureController::PreparedAudio> CaptureController::extractAndUpload(
    PendingSession pending, PrepareModel::Source source, QList<TimeRange> selections, ChannelSelection channels,
    std::function<void(CaptureProgress)> progress, std::function<void()> audioReady, CancelToken cancel) {
    // Held until the coroutine ends, so the busy state covers the upload as well as the cutting.
    BusyGuard busy(this);
    progress(CaptureProgress::extracting);
    const QString id = pending.id;
    const QString audioPath = pending.audioURL.toLocalFile();
    const AudioMedia* media = options_.media;
    const AudioDecoding* decoding = options_.decoding;

    if (source.isDrag()) {
        // An empty selection list stands for the whole range.
        const QList<TimeRange> ranges = selections.isEmpty() ? QList<TimeRange>{source.range} : selections;
        const QStringList streams = channels.streams();
        QElapsedTimer clock;
        clock.start();
        // The cut runs to its end even when the window closes meanwhile.
        const SegmentExporter exporter(coordinator_->store(), *media);
        co_await exporter.exportTo(ranges, streams, audioPath);
        double total = 0;
        for (const TimeRange& r : ranges) total += r.length();
        QString line = QStringLiteral("캡처 %1: %2초").arg(id).arg(qint64(total));
        if (ranges.size() >= 2) line += QStringLiteral(" %1개").arg(ranges.size());
        line += QStringLiteral(" 구간 추출 완료 (채널 %1, %2)").arg(streams.join(u'+'), seconds2(clock.elapsed() / 1000.0));
        log(line);
    } else {
        const UploadLayout::Plan& plan = source.plan;
        bool copied = false;
        // A lone file that is used from its very start may not need composing at all. Whether its
        // end was cut as well is checked next.
        if (plan.placements.size() == 1 && plan.placements.first().sourceStart == 0) {
            const UploadLayout::Placement only = plan.placements.first();
            const QString picked = only.url.toLocalFile();
            // Measures the whole file to compare it with the part in use. If 30 s of a 60 s file
            // were selected, the file is longer than the placement plus the slack and has to be
            // composed; a plain copy would send the part that was cut off.
            const double duration = co_await AudioDuration::of(*media, picked);
            cancel.throwIfCancelled();
            // Only a file in the program's own format (AAC in MP4) serves unchanged.
            if (duration <= only.duration + singleFileSlackSeconds && media->isAacInMp4(picked)) {
                // QFile::copy does not overwrite an existing target. A repeated preparation gets
                // past this because runTask removes the folder before it arms that retry.
                if (!QFile::copy(picked, audioPath)) throw FileSystemError::copying(picked, audioPath);
                copied = true;
            }
        }
        if (!copied) {
            QElapsedTimer clock;
            clock.start();
            co_await AudioComposer::compose(*media, plan, audioPath, cancel);
            log(QStringLiteral("캡처 %1: 파일 %2개 합침 (트랙 %3, %4)")
                    .arg(id)
                    .arg(plan.placements.size())
                    .arg(plan.trackCount())
                    .arg(seconds2(clock.elapsed() / 1000.0)));
        }
    }
    // Marks the point from which a retry may reuse the file, so it has to come after the audio is
    // completely written. The player is loaded now and need not wait for the upload.
    audioReady();

    // Decoding the whole file takes time and runs in the background. It comes before the upload,
    // so silent audio is not sent and leaves no record behind.
    auto silenceJob = [decoding, audioPath] { return SilenceCheck::isSilent(*decoding, audioPath); };
    const bool silent = co_await runInBackground(std::move(silenceJob));
    if (silent) {
        log(QStringLiteral("캡처 %1: 전 구간 무음 — 업로드 건너뜀").arg(id));
        co_return PreparedAudio{pending, true};
    }
    cancel.throwIfCancelled();

    progress(CaptureProgress::uploading);
    QElapsedTimer uploadClock;
    uploadClock.start();
    const std::shared_ptr<DriveClient> drive = drive_;
    std::optional<QString> parent;
    try {
        parent = co_await drive->tmpFolderId(cancel);
    } catch (...) {
        // Without the in-flight folder the file goes to the Drive's root.
    }
    cancel.throwIfCancelled();
    // The upload and the sharing run to their end even when the window closes meanwhile:
    // a file that reached the Drive must be known to be reclaimed.
    const QString fileId = co_await drive->upload(audioPath, DriveSweep::uploadName(id), parent);
    // Entered as soon as the id is known: a sweep going on at the same time may already list the
    // file, and this keeps it from being taken for an orphan.
    liveDriveFiles_.insert(fileId);
    // A window closed while the upload ran: nothing of this capture may stay on the Drive.
    if (cancel.isCancelled()) {
        co_await drive->reclaim(fileId);
        pendingStore_.remove(id);
        throw CancelledError();
    }
    pending.driveFileId = fileId;
    pending.stage = PendingSession::Stage::transcribing;
    // Saved before sharing. If the process ends or the sharing fails, the record still names the
    // file on the Drive, and it can be resumed or reclaimed.
    pendingStore_.save(pending);
    // The sharing failure is set aside so that cancellation can be looked at first. If the window
    // has closed, the file is reclaimed and the run ends as cancelled, whether or not the sharing
    // worked.
    std::exception_ptr shareFailure;
    try {
        co_await drive->makePublic(fileId);
    } catch (...) {
        shareFailure = std::current_exception();
    }
    if (cancel.isCancelled()) {
        co_await drive->reclaim(fileId);
        pendingStore_.remove(id);
        throw CancelledError();
    }
    if (shareFailure) std::rethrow_exception(shareFailure);
    log(QStringLiteral("Drive 업로드·공개 완료 %1 file=%2 (%3)").arg(id, fileId, seconds2(uploadClock.elapsed() / 1000.0)));
    co_return PreparedAudio{pending, false};
}

// MARK: the session window and the transcription job

std::shared_ptr<SessionWindowHandle> CaptureController::openSession(const PendingSession& pending,
                                                                    const CaptureNotes& notes,
                                                                    const SessionJobPhase& phase) {
    SessionWindowSetup setup{pending.sessionDirectory.toLocalFile(), pending.audioURL.toLocalFile(), pending.captureStart,
                             pending.captureEnd};
    const auto window = options_.makeSessionWindow(setup);
    const auto model = window->model();
    // Notes and phase are set before the window is presented, so it does not first appear empty.
    model->setNotes(notes);
    model->setPhase(phase);
    QPointer<CaptureController> self(this);
    window->setOnClose([self](SessionWindowHandle* closed) {
        if (!self) return;
        // The closing window is found by its address, since the callback hands over a bare pointer
        // while sessions_ holds the shared one. A window that is no longer in the list changes
        // nothing.
        for (int i = 0; i < self->sessions_.size(); ++i) {
            if (self->sessions_[i].get() != closed) continue;
            // The window is still inside its own close: let it go once the event loop turns.
            std::shared_ptr<SessionWindowHandle> keep = self->sessions_.takeAt(i);
            QTimer::singleShot(0, self.data(), [keep] {});
            break;
        }
        self->syncActivationPolicy();
    });
    // Added before the policy is worked out, so that the application is already regular when the
    // window is presented.
    sessions_.append(window);
    syncActivationPolicy();
    window->present();
    return window;
}

// Installs the retry for a capture whose audio file exists. A retry repeats the upload and the
// request, with the parameters given here. The optional started callback runs after the job was
// started, not after it succeeded.
void CaptureController::arm(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
                            const TranscriptionParameters& parameters, CaptureOrigin origin, std::function<void()> started) {
    QPointer<CaptureController> self(this);
    std::weak_ptr<SessionJobModel> weakModel = model; // the model keeps the handler
    model->setRetryHandler([self, weakModel, pending, parameters, origin, started] {
        // Starting the job arms the retry anew, which replaces (and destroys) this very
        // handler: everything used after that point is a copy on the stack.
        const QPointer<CaptureController> owner = self;
        const TranscriptionParameters chosen = parameters;
        const CaptureOrigin from = origin;
        const std::function<void()> then = started;
        if (!owner) return;
        const auto m = weakModel.lock();
        if (!m) return;
        PendingSession record = pending;
        record.stage = PendingSession::Stage::uploading;
        // The file and job ids of the failed attempt are dropped, which makes job upload and
        // request anew. The record is saved in that state, so an end of the process right after
        // the retry also resumes with a fresh upload.
        record.driveFileId.reset();
        record.jobId.reset();
        owner->pendingStore_.save(record);
        owner->startTranscription(record, m, chosen, from);
        if (then) then();
    });
}

void CaptureController::armPreparation(const std::shared_ptr<SessionJobModel>& model, const PendingSession& pending,
                                       const PrepareModel::Source& source, const PrepareModel::Outcome& outcome,
                                       CaptureOrigin origin, std::function<void(RunEnd)> onConsumed, CancelToken cancel) {
    QPointer<CaptureController> self(this);
    std::weak_ptr<SessionJobModel> weakModel = model;
    model->setRetryHandler([self, weakModel, pending, source, outcome, origin, onConsumed, cancel] {
        // Clearing the retry below destroys this handler: only copies are used after it.
        const QPointer<CaptureController> owner = self;
        const auto m = weakModel.lock();
        const PendingSession record = pending;
        const PrepareModel::Source from = source;
        const PrepareModel::Outcome chosen = outcome;
        const CaptureOrigin origin2 = origin;
        const std::function<void(RunEnd)> consumed = onConsumed;
        const CancelToken token = cancel;
        // A retry pressed as the window closes does nothing: the token it shares with the window's
        // work is already cancelled.
        if (!owner || !m || token.isCancelled()) return;
        try {
            // runTask removed the folder after the failed attempt, so it has to be made again. If
            // that fails, the handler is still in place and the user can try once more.
            ensurePrivateFolder(record.sessionDirectory.toLocalFile());
        } catch (const Error& e) {
            m->setPhase(SessionJobPhase::failed(e.message()));
            return;
        }
        // Without a handler a second retry cannot start while this one is preparing; runTask arms
        // a new one if the attempt fails again.
        m->setRetryHandler({});
        m->setPhase(SessionJobPhase::preparing(CaptureProgress::extracting));
        runTask(owner, m, record, from, chosen, origin2, consumed, token);
    });
}

void CaptureController::startTranscription(const PendingSession& pending, std::shared_ptr<SessionJobModel> model,
                                           const TranscriptionParameters& parameters, CaptureOrigin origin) {
    // The retry is armed before the job starts, so it is there by the time a failed phase is
    // shown. This also replaces a handler from an earlier attempt.
    arm(model, pending, parameters, origin);
    job(QPointer<CaptureController>(this), std::move(model), pending, parameters, origin);
}

// Picks the capture up wherever its record stands: without a file id it uploads, without a job id
// it requests, and with both it goes straight to polling. So the same code serves a fresh capture,
// a retry and a resumed one. self must be alive at the call, as its members are copied before the
// first suspension.
QCoro::Task<void> CaptureController::job(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                         PendingSession pending, TranscriptionParameters parameters, CaptureOrigin origin) {
    // What the job needs outlives the controller's own calls.
    const std::shared_ptr<DriveClient> drive = self->drive_;
    const TranscriptionClient client = self->transcription_;
    const PendingStore store = self->pendingStore_;
    GoogleAuth* auth = self->options_.auth;
    // The record as it was handed in, kept because pending is changed on the way. It is what the
    // retry is armed with when the parameters are rejected.
    const PendingSession handed = pending;
    const QString id = pending.id;
    ++self->runningJobs_;

    model->setPhase(SessionJobPhase::transcribing());
    std::optional<QString> email;
    // A missing e-mail does not stop the transcription; the request then goes out with an empty
    // one.
    try {
        email = co_await auth->email();
    } catch (...) {
    }

    std::optional<QString> fileId = pending.driveFileId;
    std::optional<QString> jobId = pending.jobId;
    // True while the result is awaited. It separates failures during polling, when the server has
    // accepted a job, from those of the upload or the request.
    bool polling = false;
    std::optional<ScribeResponse> response;
    std::exception_ptr failure;
    try {
        if (!fileId) {
            std::optional<QString> parent;
            try {
                parent = co_await drive->tmpFolderId();
            } catch (...) {
            }
            const QString uploaded = co_await drive->upload(pending.audioURL.toLocalFile(), DriveSweep::uploadName(id), parent);
            fileId = uploaded;
            if (self) self->liveDriveFiles_.insert(uploaded);
            pending.driveFileId = uploaded;
            pending.stage = PendingSession::Stage::transcribing;
            // Saved between upload and sharing for the same reason as in extractAndUpload: the
            // record has to know the file before anything else can fail.
            store.save(pending);
            co_await drive->makePublic(uploaded);
            log(QStringLiteral("Drive 업로드·공개 완료 %1 file=%2").arg(id, uploaded));
        }
        if (!jobId) {
            const int terms = parameters.keyterms ? int(parameters.keyterms->size()) : 0;
            log(QStringLiteral("전사 힌트 %1: 용어 %2개, 민감도 %3, 언어 %4")
                    .arg(id)
                    .arg(terms)
                    .arg(parameters.diarizationThreshold ? shortestDecimal(*parameters.diarizationThreshold)
                                                         : QStringLiteral("기본"),
                         parameters.languageCode.value_or(QStringLiteral("자동"))));
            const QString requested = co_await client.requestTranscription(
                *fileId, email.value_or(QString()), pending.captureStart, pending.captureEnd, parameters);
            jobId = requested;
            pending.jobId = requested;
            // Saved before polling. After a restart the record leads back to the same job instead
            // of requesting a second one for the same audio.
            store.save(pending);
            log(QStringLiteral("전사 요청 접수 %1 job=%2").arg(id, requested));
            model->setJobId(requested);
            UsageStats::record(UsageEventKind::transcriptionRequested, requested,
                               {{QStringLiteral("source"), rawValue(origin)}});
        }
        polling = true;
        response = co_await client.poll(*jobId);
        polling = false;
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        const QList<Utterance> utterances = TranscriptBuilder::utterances(*response);
        // The lines go in before the phase turns ready, because a ready model without lines would
        // be kept as a finished transcript.
        model->setUtterances(utterances);
        model->setPhase(SessionJobPhase::ready());
        model->clearSpeakerDraft();
        model->requestSpeakerDraft();
        log(QStringLiteral("전사 완료 %1 단어=%2 발화=%3").arg(id).arg(response->words.size()).arg(utterances.size()));
        pending.driveFileId = fileId;
        pending.jobId = jobId;
        // Runs after the ready phase, so the user reads the transcript while the Drive file is
        // still being moved.
        co_await settleTranscribed(drive, client, store, model, pending);
    } else {
        const QString description = describe(failure);
        log(QStringLiteral("전사 실패 %1: %2").arg(id, description));
        QString serverText;
        std::optional<TranscriptionErrorCode> code;
        try {
            std::rethrow_exception(failure);
        } catch (const TranscriptionError& e) {
            serverText = TranscriptionFailure::failureText(e);
            // For other kinds of failure the code stays unset, so no release is sent for them
            // below.
            code = e.code();
        } catch (...) {
        }
        const TranscriptionFailure classified = TranscriptionFailure::classify(serverText, parameters.keyterms);
        if (!classified.isParameterRejection()) {
            model->setPhase(failedPhase(failure));
        } else {
            const std::optional<QStringList> retry = classified.retryKeyterms(parameters.keyterms);
            log(QStringLiteral("전사 파라미터 거절 %1: 용어 %2개 → %3개로 재시도 준비")
                    .arg(id)
                    .arg(parameters.keyterms ? parameters.keyterms->size() : 0)
                    .arg(retry ? retry->size() : 0));
            // Replaces the retry that startTranscription armed: repeating the same terms would
            // meet the same rejection. It happens before the phase changes, so the failed view
            // already finds the changed one.
            if (self) self->arm(model, handed, parameters.replacingKeyterms(retry), origin);
            model->setPhase(SessionJobPhase::failed(classified.message()));
        }
        // A job the server may still hold: ask it to forget the transcript all the same.
        if (polling && jobId &&
            (code == TranscriptionErrorCode::timedOut || code == TranscriptionErrorCode::unreachable ||
             code == TranscriptionErrorCode::serverError))
            fireRelease(client, *jobId);
        // The shared copy has no further use after a failure, as a retry uploads its own. The
        // local audio stays for that.
        if (fileId) co_await drive->reclaim(*fileId);
        // Without a record the next start does not resume a failed job on its own; the retry
        // handler saves the record again when it is used.
        store.remove(id);
    }
    // The count was raised on the controller, so it is lowered only if that controller still
    // exists.
    if (self) {
        --self->runningJobs_;
        emit self->jobFinished(id);
    }
}

// MARK: recovery at start

QList<std::pair<QString, KeptTranscript>> CaptureController::keptTranscripts() const {
    QList<std::pair<QString, KeptTranscript>> out;
    const QString root = sessionsRoot();
    const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names) {
        // Folders are taken only if they carry a capture prefix, have a safe id as their name and
        // hold a readable transcript. Links were already left out of the listing, and names arrive
        // sorted.
        if (!name.startsWith(CaptureId::rangePrefix) && !name.startsWith(CaptureId::filePrefix)) continue;
        if (!PendingStore::isSafeId(name)) continue;
        if (auto kept = KeptTranscript::read(root + u'/' + name)) out.append({name, std::move(*kept)});
    }
    return out;
}

std::shared_ptr<SessionWindowHandle> CaptureController::reopenKept(const QString& id, const KeptTranscript& kept) {
    const QString folder = sessionsRoot() + u'/' + id;
    // Serves just to hand openSession its paths and times. It is not saved, so reopening a
    // transcript does not create a record that recovery would try to resume.
    PendingSession place;
    place.id = id;
    place.sessionDirectory = QUrl::fromLocalFile(folder);
    place.audioURL = QUrl::fromLocalFile(folder + u'/' + captureFileName);
    place.captureStart = kept.captureStart;
    place.captureEnd = kept.captureEnd;
    // Keeps the folder out of the clean-up at the end of recovery and stops the later loop from
    // opening the same transcript twice.
    liveIds_.insert(id);
    // Not ready before the transcript is in: a ready model with no lines would be kept.
    const auto window = openSession(place, kept.notes, SessionJobPhase::transcribing());
    window->model()->reopen(kept);
    log(QStringLiteral("보관된 회의록 다시 열기 %1 발화=%2").arg(id).arg(kept.utterances.size()));
    return window;
}

// Finishes the tidying for a transcript that had arrived before the process ended. It counts as a
// running job and signals its end like one, although nothing is transcribed.
QCoro::Task<void> CaptureController::settleKept(QPointer<CaptureController> self, std::shared_ptr<SessionJobModel> model,
                                                PendingSession pending) {
    const std::shared_ptr<DriveClient> drive = self->drive_;
    const TranscriptionClient client = self->transcription_;
    const PendingStore store = self->pendingStore_;
    const QString id = pending.id;
    ++self->runningJobs_;
    co_await settleTranscribed(drive, client, store, model, std::move(pending));
    if (self) {
        --self->runningJobs_;
        emit self->jobFinished(id);
    }
}

QCoro::Task<void> CaptureController::recoverPending() {
    QPointer<CaptureController> self(this);
    const std::shared_ptr<DriveClient> drive = drive_;
    // The Drive files of records that are resumed or settled. The sweep at the end must spare
    // them, as they look like leftovers of an earlier run.
    QSet<QString> keep;
    // Finished transcripts an earlier run kept open again first, each as it was left.
    QList<std::pair<QString, KeptTranscript>> kept = keptTranscripts();
    const auto takeKept = [&kept](const QString& id) -> std::optional<KeptTranscript> {
        // Taking the entry out of the list leaves in kept just those transcripts that have no
        // record, which the loop after the records then opens.
        for (qsizetype i = 0; i < kept.size(); ++i)
            if (kept[i].first == id) return kept.takeAt(i).second;
        return std::nullopt;
    };
    const QList<PendingSession> records = pendingStore_.all();
    for (const PendingSession& record : records) {
        if (!self) co_return;
        if (liveIds_.contains(record.id)) continue; // a capture of this run
        // Its transcript had arrived: the tidying that the end of the process cut short is done now.
        const bool inItsFolder = QDir::cleanPath(record.sessionDirectory.toLocalFile()) ==
                                 QDir::cleanPath(sessionsRoot() + u'/' + record.id);
        if (const auto finished = inItsFolder ? takeKept(record.id) : std::nullopt) {
            keep.insert(record.driveFileId.value_or(QString()));
            const auto window = reopenKept(record.id, *finished);
            // Not awaited, so slow Drive steps for one transcript do not hold up the recovery of
            // the others.
            settleKept(self, window->model(), record);
            continue;
        }
        // A record whose audio is still here resumes; one still uploading uploads anew.
        if (isRegularFile(record.audioURL.toLocalFile())) {
            keep.insert(record.driveFileId.value_or(QString()));
            liveIds_.insert(record.id); // its uploads from now on belong to this run
            const auto window = openSession(record, notesOf(record), SessionJobPhase::transcribing());
            startTranscription(record, window->model(), TranscriptionParameters::standard(), CaptureOrigin::unknown);
            continue;
        }
        // With the audio gone there is nothing to resume. The record is removed after the file and
        // the folder: if the process ends in between, the next start still finds it and repeats
        // the clean-up.
        if (record.driveFileId) co_await drive->reclaim(*record.driveFileId);
        if (!self) co_return;
        removeSessionFolder(record.sessionDirectory.toLocalFile());
        pendingStore_.remove(record.id);
    }
    for (const auto& [id, transcript] : std::as_const(kept))
        if (!liveIds_.contains(id)) reopenKept(id, transcript);
    // Has to wait until every record was looked at, since before that keep and liveIds_ are
    // incomplete and files still in use would count as orphans.
    co_await sweepDriveOrphans(keep);
    if (self) cleanUpAbandonedSessionDirectories();
}

QCoro::Task<void> CaptureController::sweepDriveOrphans(QSet<QString> keeping) {
    QPointer<CaptureController> self(this);
    const std::shared_ptr<DriveClient> drive = drive_;
    GoogleAuth* auth = options_.auth;
    bool signedIn = false;
    try {
        signedIn = co_await auth->isSignedIn();
    } catch (...) {
    }
    if (!signedIn || !self) co_return;
    std::optional<QString> tmp;
    try {
        tmp = co_await drive->tmpFolderId();
    } catch (...) {
    }
    QList<DriveFile> root;
    std::exception_ptr failure;
    try {
        root = co_await drive->listFiles(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    // A listing that fails, here or for the in-flight folder below, ends the sweep before anything
    // is trashed; the next start looks again.
    if (failure) {
        log(QStringLiteral("Drive 스윕 실패: ") + describe(failure));
        co_return;
    }
    if (!self) co_return;
    // Uploads of captures begun in this run are not orphans, whatever stage they are in.
    auto isLive = [&](const DriveFile& f) {
        if (!self) return false;
        if (self->liveDriveFiles_.contains(f.id)) return true;
        // An upload still under way has no known id yet, so it is recognized by the name its
        // capture id gives it.
        for (const QString& id : std::as_const(self->liveIds_))
            if (f.name == DriveSweep::uploadName(id)) return true;
        return false;
    };
    QList<DriveFile> orphans;
    for (const DriveFile& f : DriveSweep::partition(root, keeping).reclaimable)
        if (!isLive(f)) orphans.append(f);
    if (tmp) {
        QList<DriveFile> inFlight;
        try {
            inFlight = co_await drive->listFiles(*tmp);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            log(QStringLiteral("Drive 스윕 실패: ") + describe(failure));
            co_return;
        }
        const DriveSweep::Partition p = DriveSweep::partition(inFlight, keeping);
        for (const DriveFile& f : p.reclaimable)
            if (!isLive(f)) orphans.append(f);
        if (!p.skipped.isEmpty()) log(QStringLiteral("우리 파일이 아닌 것 %1개 건너뜀").arg(p.skipped.size()));
    }
    if (orphans.isEmpty()) co_return;
    log(QStringLiteral("방치 Drive 파일 %1개 회수").arg(orphans.size()));
    // Link and file are handled separately for each orphan: one that cannot be unshared is still
    // moved to the trash, and a failure does not keep the remaining ones from their turn.
    for (const DriveFile& f : orphans) {
        std::exception_ptr step;
        try {
            co_await drive->revokePublic(f.id);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("공유 해제 실패 %1: %2").arg(f.id, describe(step)));
        step = nullptr;
        try {
            co_await drive->trash(f.id);
        } catch (...) {
            step = std::current_exception();
        }
        if (step) log(QStringLiteral("휴지통 이동 실패 %1: %2").arg(f.id, describe(step)));
    }
}

void CaptureController::cleanUpAbandonedSessionDirectories() {
    const QString root = sessionsRoot();
    const QDir dir(root);
    if (!dir.exists()) return;
    // Hidden and system entries are included, so that broken links, which Qt counts among the
    // system files, are found as well.
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QSet<QString> held;
    for (const PendingSession& record : pendingStore_.all()) held.insert(record.id);
    for (const QString& name : entries) {
        if (!name.startsWith(CaptureId::rangePrefix) && !name.startsWith(CaptureId::filePrefix)) continue;
        // A folder with a record is still needed to resume, and one with a live id belongs to a
        // window or a run of this process.
        if (held.contains(name) || liveIds_.contains(name)) continue;
        const QString path = root + u'/' + name;
        if (KeptTranscript::read(path)) continue; // a transcript still to be reopened
        // A link is removed itself, never followed.
        removeSessionFolder(path);
    }
}

} // namespace vt
