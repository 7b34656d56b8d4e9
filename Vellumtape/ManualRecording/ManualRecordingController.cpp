/*
 * Runs a manual recording from the opening of its window to the hand-over of its result. show()
 * builds the model and window and connects their signals; a start request goes through startFor()
 * to begin(), which probes the server, starts the coordinator's recorders and attaches the live
 * transcriber. finish() ends the session and passes it to the capture hand-over, while closing the
 * window discards a session still attached. The coordinator holds the session and the model holds
 * what the window shows, so code that resumes after a wait first checks that the objects it needs
 * still exist. recoverUnfinished() offers leftover sessions for transcription or removal.
 */
#include "Vellumtape/ManualRecording/ManualRecordingController.h"

#include "VellumtapeCore/Accounts/GoogleAuth.h"
#include "Vellumtape/Support/AppServices.h"
#include "VellumtapeCore/Calendar/CalendarClient.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Directory/DirectoryService.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "Vellumtape/ManualRecording/ManualRecordWindowController.h"
#include "VellumtapeCore/Transcription/BackendReachability.h"
#include "Platform/Audio/SwrLiveResampler.h"
#include "VellumtapeCore/Live/ChatContextBudget.h"
#include "VellumtapeCore/Live/LiveSummaryPrompt.h"
#include "VellumtapeCore/Live/RealtimeKeyterms.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Usage/UsageStats.h"
#include "Vellumtape/Widgets/WindowSupport.h"
#include "Vellumtape/Widgets/KoreanFileDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace vt {

const QString ManualStartBlocked::description =
    QStringLiteral("사내망 밖입니다. 전사·실시간 받아쓰기가 사내 서버를 거치므로 VPN에 연결한 뒤 시작하세요.");
const QString ManualRecordingController::windowTitle = QStringLiteral("vellumtape");

// Returns the position in alert.buttons of the button pressed, or -1 when none of them was.
// Callers compare the number directly: confirmDiscard() discards on 1, recoverUnfinished()
// transcribes on 0 and removes on 1, so the order of the titles decides what happens.
int ManualRecordingController::showAlert(const Alert& alert) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("vellumtape"));
    box.setText(alert.message);
    setPlainInformativeText(box, alert.informative);
    box.setTextFormat(Qt::PlainText);
    // Only the button named for it answers Escape or the title bar's close: Qt would
    // otherwise take a reject-role button for them, and the second button discards.
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons) {
        const auto index = buttons.size();
        // The escape test comes first, so it wins over position. With confirmDiscard()'s alert
        // (escape 0), button 0 gets the reject role and button 1 the destructive one; when escape
        // names no button, button 0 gets the accept role instead.
        const auto role = index == alert.escape ? QMessageBox::RejectRole
                          : index == 0          ? QMessageBox::AcceptRole
                                                : QMessageBox::DestructiveRole;
        buttons.append(box.addButton(title, role));
    }
    if (!buttons.isEmpty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    // An index outside the list, such as a negative one, sets no escape button.
    if (alert.escape >= 0 && alert.escape < buttons.size()) box.setEscapeButton(buttons.at(alert.escape));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

ManualRecordingController::Services::Services(GoogleAuth& account)
    : account_(account), calendar_(std::make_shared<CalendarClient>(account)) {}

ManualRecordingController::Services::~Services() = default;

QCoro::Task<bool> ManualRecordingController::Services::isReachable() {
    return BackendReachability::isReachable(reachabilityTimeout);
}

QCoro::Task<MeetingEventLookup> ManualRecordingController::Services::loadEvents(double from, double to) {
    return calendar_->events(from, to);
}

std::optional<QString> ManualRecordingController::Services::chooseSavePath(const QString& proposedName) {
    QFileDialog dialog(nullptr, QString(), proposedName, QStringLiteral("텍스트 (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    KoreanFileDialog::prepare(dialog);
    // A cancelled dialog and an empty selection both give nullopt, on which save() writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::unique_ptr<LiveTranscriber> ManualRecordingController::Services::makeTranscriber() {
    GoogleAuth* account = &account_;
    return LiveTranscriber::make(
        {&SwrLiveResampler::make, std::make_shared<LiveClient>(LiveClient::over(*account)), {}, 2000, {}});
}

QCoro::Task<LiveClient::AnswerResult> ManualRecordingController::Services::askAssistant(
    QString text, QString question, QList<QPair<QString, QString>> history, QStringList attendees, QStringList keywords,
    QString instructions) {
    return LiveClient::over(account_).ask(std::move(text), std::move(question), std::move(history), std::move(attendees),
                                          std::move(keywords), std::move(instructions));
}

ManualRecordingController::ManualRecordingController(RecordingCoordinator& coordinator, CaptureHandOff& capture,
                                                     const AppServices& services, QObject* parent)
    : QObject(parent), coordinator_(coordinator), capture_(capture), preferences_(services.preferences),
      account_(services.account), ownServices_(std::make_unique<Services>(services.account)),
      services_(ownServices_.get()) {
    directory = services.directory;
    // Seconds since the epoch as a double, keeping the milliseconds as a fraction: 5500 ms becomes
    // 5.5. The calendar range is computed from this clock.
    clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    chipTimer_ = new QTimer(this);
    chipTimer_->setSingleShot(true);
    connect(chipTimer_, &QTimer::timeout, this, &ManualRecordingController::chipsSettled);

    // The text is kept in writeProblem_ rather than sent straight to the model, because a recorder
    // error may hide it for a while; showRecorderProblem() picks which of the two is shown.
    connect(&coordinator_, &RecordingCoordinator::manualWriteFailed, this, [this](const QString& reason) {
        writeProblem_ = QStringLiteral("녹음 파일을 쓸 수 없습니다: ") + reason;
        showRecorderProblem();
    });
    connect(&coordinator_, &RecordingCoordinator::manualWriteRecovered, this, [this] {
        writeProblem_.reset();
        showRecorderProblem();
    });
    // The recorders' state (the sound server lost, a device gone) shows in the window too.
    connect(&coordinator_, &RecordingCoordinator::stateChanged, this, [this] { showRecorderProblem(); });
    // Queued, so the checks run when the level is delivered on this object's thread; by then the
    // window may be gone or the recording no longer active.
    connect(
        &coordinator_, &RecordingCoordinator::micLevelChanged, this,
        [this](float level) {
            if (!window_) return;
            ManualRecordModel* model = window_->model();
            if (model->isActive()) model->applyMicLevel(level);
        },
        Qt::QueuedConnection);
}

ManualRecordingController::~ManualRecordingController() {
    // Detaches the coordinator's live sink before the transcriber behind it is destroyed with the
    // members.
    stopLive();
    if (window_) {
        // This object is the question. Once it is cleared, windowShouldClose() answers true
        // without calling into a controller that is being destroyed.
        window_->setCloseQuestion(nullptr);
        delete window_;
    }
}

// Null goes back to the built-in services. The pointer given is not owned, so it must stay valid
// for as long as it is set.
void ManualRecordingController::setServices(Services* services) {
    services_ = services ? services : ownServices_.get();
}

// Chooses the one problem the window shows. During a recording the coordinator's error state comes
// before a write failure; the failure stays stored, so it shows again if the error state ends
// first. Outside a recording the stored failure is dropped, and the model gets nullopt, which
// takes an old message away.
void ManualRecordingController::showRecorderProblem() {
    if (!coordinator_.isManualRecording()) writeProblem_.reset();
    ManualRecordModel* current = model();
    if (!current) return;
    const RecordingCoordinator::State& state = coordinator_.state();
    std::optional<QString> problem;
    if (coordinator_.isManualRecording() && state.isError()) problem = state.errorText();
    else problem = writeProblem_;
    current->setRecorderProblem(problem);
}

ManualRecordWindowController* ManualRecordingController::window() const { return window_; }

QCoro::Task<std::optional<QString>> ManualRecordingController::ownEmail() { return account_.email(); }

// Null whenever no window is open: the model lives and dies with the window's controller.
ManualRecordModel* ManualRecordingController::model() const { return window_ ? window_->model() : nullptr; }

void ManualRecordingController::show() {
    // One window at a time: a second call brings the open one forward with its model and recording
    // untouched.
    if (window_) {
        window_->show();
        return;
    }
    auto* model = new ManualRecordModel(preferences_);
    model->setAccount(this);
    if (directory) model->attachDirectory(*directory);
    const LifetimeGuard alive(this);
    QPointer<ManualRecordModel> weakModel(model);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. startFor() catches the failures itself, as nobody awaits it.
    connect(model, &ManualRecordModel::startRequested, this, [this, weakModel] { startFor(weakModel); });
    connect(model, &ManualRecordModel::pauseChanged, this, [this](bool paused) {
        coordinator_.setManualPaused(paused);
        if (const auto& session = coordinator_.manualSession()) {
            // The marker's presence records that the session was paused. recoverUnfinished() looks
            // for it to word its question, so resuming has to remove it again.
            const QString marker = session->directory + u'/' + QLatin1String(stoppedMarker);
            if (!paused) {
                QFile::remove(marker);
            } else {
                try {
                    writeFileAtomically(marker, {}); // an empty file: its presence is all
                } catch (const Error& e) {
                    // Only logged, as the pause itself has already taken effect; a later recovery
                    // would merely describe the session as not stopped.
                    DebugLog::shared().record(QStringLiteral("수동 녹음 중지 표시를 남기지 못함: ") + e.message());
                }
            }
        }
        // The live transcript ends with the recording and starts again with it.
        if (!live_) return;
        // live_ is null when no transcriber could be made, and the recording then pauses and
        // resumes without one.
        if (paused) live_->pause();
        else live_->resume();
    });
    connect(model, &ManualRecordModel::stopRequested, this, &ManualRecordingController::finish);
    connect(model, &ManualRecordModel::questionAsked, this, &ManualRecordingController::ask);
    // Emitted while window_ is still null, so a listener has to use the model passed to it;
    // model() would return null here.
    emit modelCreated(model);

    auto* controller = new ManualRecordWindowController(model, preferences_, this);
    ManualRecordView* view = controller->view();
    connect(view, &ManualRecordView::saveRequested, this, [this, weakModel] {
        if (weakModel) save(weakModel->exportText(), QStringLiteral("수동 녹음 받아쓰기"));
    });
    connect(view, &ManualRecordView::saveChatRequested, this, [this, weakModel] {
        if (weakModel) save(weakModel->chatText() + u'\n', QStringLiteral("수동 녹음 채팅"));
    });
    connect(view, &ManualRecordView::newRecordingRequested, model, &ManualRecordModel::reset);
    connect(view, &ManualRecordView::settingsRequested, this, &ManualRecordingController::settingsRequested);
    view->setUploadOffered(offersUpload);
    connect(view, &ManualRecordView::uploadFileRequested, this, &ManualRecordingController::uploadFileRequested);
    controller->window()->setWindowTitle(windowTitle);
    controller->setCloseQuestion(this);
    connect(controller, &ManualRecordWindowController::closed, this, &ManualRecordingController::windowClosed,
            Qt::QueuedConnection);
    // Must be set before prefillFromCalendar(), whose coroutine drops its result when there is no
    // window.
    window_ = controller;
    controller->show();
    prefillFromCalendar();
}

// Turns the outcome of begin() into one answer for the model: a normal return becomes
// recordingStarted(), an exception becomes startFailed() with its text. Catching both exception
// types here keeps the model from waiting for an answer that would never come.
QCoro::Task<void> ManualRecordingController::startFor(QPointer<ManualRecordModel> model) {
    std::optional<QString> failure;
    try {
        auto starting = begin(model);
        co_await std::move(starting);
    } catch (const Error& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The model hears the answer even when this controller went meanwhile: nothing of the
    // controller is touched here.
    if (!model) co_return;
    if (failure) model->startFailed(*failure);
    else model->recordingStarted();
}

// Starts a recording in an order where each step may still call it off: probe the server, start
// the recorders, then write the notes, announce the recording and begin the live transcript. Both
// waits let the event loop run, so the controller, the model and the window are checked again
// after each. Throwing reports a failed start through startFor().
QCoro::Task<void> ManualRecordingController::begin(QPointer<ManualRecordModel> model) {
    prefillFromCalendar();
    const LifetimeGuard alive(this);
    // Tasks are named before they are awaited: g++ 12 destroys a temporary inside co_await twice.
    auto probe = services_->isReachable();
    const bool reachable = co_await std::move(probe);
    // Tested before any member is read, since the controller may have been destroyed during the
    // wait.
    if (!alive) throw CancelledError();
    if (!reachable) throw ManualStartBlocked();
    // The window may have closed while the server was asked: nothing is started then. Its
    // close is told queued, so a window already closed may still be the one here.
    if (!model || !window_ || window_->model() != model || window_->isClosed()) throw CancelledError();
    auto starting = coordinator_.beginManualRecording();
    const ManualSession session = co_await std::move(starting);
    if (!alive) co_return;
    if (!model || !window_ || window_->model() != model || window_->isClosed()) {
        // The window closed while the recorders started: the recording has no one to stop it.
        abandon(session);
        throw CancelledError();
    }
    // Written at the very start, so that a session left behind by a crash can still be handed over
    // with its attendees and keywords. chipsSettled() rewrites the file when they change.
    session.writeNotes(model->sessionNotes());
    emit recordingChanged(true);
    // Comes last because the recording does not depend on it: without a transcriber, startLive()
    // logs that and returns.
    startLive();
}

// Undoes a start that nobody is left to use. The id is compared so that a different session the
// coordinator may hold by now is not ended; the given session is removed from the store in either
// case.
void ManualRecordingController::abandon(const ManualSession& session) {
    if (coordinator_.manualSession() && coordinator_.manualSession()->id == session.id) coordinator_.endManualRecording();
    coordinator_.manualStore().remove(session);
    DebugLog::shared().record(QStringLiteral("수동 녹음 버림 ") + session.id);
}

void ManualRecordingController::finish(const CaptureNotes& notes) {
    // Ending the session comes first and yields a copy, which is then passed to the hand-over.
    // From here on windowClosed() finds no recording attached and discards nothing.
    const std::optional<ManualSession> session = coordinator_.endManualRecording();
    ManualRecordModel* current = model();
    if (!session) {
        // Nothing was attached: the window must still leave its stopping state.
        DebugLog::shared().record(QStringLiteral("수동 녹음 정지: 붙어 있는 녹음이 없다"));
        stopLive();
        if (current) current->markStopped();
        return;
    }
    emit recordingChanged(false);
    stopLive();
    const double elapsed = current ? current->elapsed() : 0;
    // Whole minutes, rounded down: 150 s is reported as 2 and 59 s as 0. Without a window the
    // elapsed time counts as 0.
    emit usageRecorded(UsageEventKind::manualRecorded,
                {{QStringLiteral("minutes"), QString::number(qint64(std::floor(elapsed / 60.0)))}});
    if (current) current->markStopped();
    // The hand-over runs to its end even when the window closes meanwhile.
    [](ManualRecordingController* self, ManualSession session, CaptureNotes notes) -> QCoro::Task<void> {
        // The lambda captures nothing and takes its data as by-value parameters, which live in the
        // coroutine's frame; captures would be gone with the temporary lambda after the first
        // suspension. self is read only before that suspension, so the controller may go while the
        // hand-over is awaited.
        auto handOver = self->capture_.presentManualResult(std::move(session), std::move(notes));
        co_await std::move(handOver);
    }(this, *session, notes);
}

// Ends the session without handing it over. It is detached from the coordinator before the store
// removes it, and with no session attached nothing is emitted or removed.
void ManualRecordingController::discard() {
    const std::optional<ManualSession> session = coordinator_.endManualRecording();
    if (!session) return;
    emit recordingChanged(false);
    coordinator_.manualStore().remove(*session);
    DebugLog::shared().record(QStringLiteral("수동 녹음 버림 ") + session->id);
}

// Connects the transcriber to the model, then to the coordinator's audio, and starts it last, so
// that nothing it reports on starting is missed. The lambdas hold the model by QPointer, because
// the transcriber can still emit after the window's model is gone.
void ManualRecordingController::startLive() {
    if (!window_) return;
    std::unique_ptr<LiveTranscriber> transcriber = services_->makeTranscriber();
    if (!transcriber) {
        DebugLog::shared().record(QStringLiteral("실시간 받아쓰기를 만들 수 없어 없이 녹음한다"));
        return;
    }
    live_ = std::move(transcriber);
    QPointer<ManualRecordModel> model = window_->model();
    connect(live_.get(), &LiveTranscriber::statusChanged, this, [model](const LiveTranscriber::Status& status) {
        if (model) model->setLiveStatus(status);
    });
    connect(live_.get(), &LiveTranscriber::partialChanged, this, [model](const QString& text) {
        // A partial that arrives once the model is inactive is dropped, while committed text is
        // still accepted, so the last words finished after a stop or pause are kept.
        if (model && model->isActive()) model->setPartial(text);
    });
    // The transcriber counts the audio it was given from here on.
    const double audioBase = model->elapsed();
    // With a base of 12.0 s, a line committed at 3.5 s is placed at 15.5 s in the recording. A
    // line without a time is passed on without one rather than being given the base.
    connect(live_.get(), &LiveTranscriber::committed, this, [model, audioBase](const QString& text, std::optional<double> at) {
        if (model) model->appendCommitted(text, at ? std::optional<double>(audioBase + *at) : std::nullopt);
    });
    coordinator_.setLiveSink(live_->sink());
    observeChips();
    live_->start(RealtimeKeyterms::clamp(model->attendees(), model->keywords()));
}

// The attendee and keyword chips: a change settles 3 s after the last edit, then reaches
// the transcript's keyterms and the session's notes file. The values present when the
// observation starts are not a change.
void ManualRecordingController::observeChips() {
    ManualRecordModel* model = this->model();
    if (!model) return;
    observedAttendees_ = model->attendees();
    observedKeywords_ = model->keywords();
    // Drops the observer of an earlier start, so that one edit never restarts the timer through
    // two connections.
    QObject::disconnect(notesObserver_);
    QPointer<ManualRecordModel> weakModel(model);
    notesObserver_ = connect(model, &ManualRecordModel::changed, this, [this, weakModel] {
        if (!weakModel) return;
        // The model's changed signal is not limited to the chips. Without this comparison other
        // changes would restart the timer too and could put the settling off again and again.
        if (weakModel->attendees() == observedAttendees_ && weakModel->keywords() == observedKeywords_) return;
        observedAttendees_ = weakModel->attendees();
        observedKeywords_ = weakModel->keywords();
        // Starting a running single-shot timer begins its wait anew: with the 3 s delay, edits at
        // 0 s and 2 s settle together at 5 s.
        chipTimer_->start(keytermDebounceMs);
    });
}

// Reads the chips from the model at this moment. The transcriber and the session are tested
// separately, so the notes file is kept up to date even in a recording without a live transcript.
void ManualRecordingController::chipsSettled() {
    ManualRecordModel* model = this->model();
    if (!model) return;
    if (live_) live_->updateKeyterms(RealtimeKeyterms::clamp(model->attendees(), model->keywords()));
    if (const auto& session = coordinator_.manualSession()) session->writeNotes(model->sessionNotes());
}

// Takes the live transcript apart, and may be called when there is none: the observer, timer and
// sink are cleared either way, and usage is reported only for a transcriber that existed.
// finish(), windowClosed() and the destructor rely on this, as a close after a stop calls it
// twice.
void ManualRecordingController::stopLive() {
    QObject::disconnect(notesObserver_);
    notesObserver_ = {};
    // A chip edit still waiting for the timer is not written to the notes file any more; finish()
    // receives its notes as an argument and does not depend on that file.
    if (chipTimer_) chipTimer_->stop();
    // The coordinator must let go of the sink before the transcriber it came from is stopped and
    // destroyed.
    coordinator_.setLiveSink(nullptr);
    if (!live_) return;
    live_->stop();
    // Read after stop() but before reset(), as the count is lost with the transcriber. Fractions
    // are cut off: 61.9 s is reported as 61.
    emit usageRecorded(UsageEventKind::liveSession,
                {{QStringLiteral("seconds"), QString::number(qint64(std::floor(live_->connectedSeconds())))}});
    live_.reset();
}

// Sends a question with the transcript and chips as they are at this moment; lines that arrive
// while the answer is awaited are not part of it.
void ManualRecordingController::ask(const QString& question) {
    if (!window_) return;
    QPointer<ManualRecordModel> model = window_->model();
    const QString transcript = model->transcriptText();
    QList<QPair<QString, QString>> history;
    // The transcript is passed along with the history because both go out in the same request
    // under one character limit. Only the items trim() returns are sent.
    const auto items = ChatContextBudget::trim<ManualRecordModel::HistoryItem>(
        model->recentHistory(), [](const ManualRecordModel::HistoryItem& item) { return item.text; }, transcript,
        ChatContextBudget::maxCharacters);
    for (const auto& item : items) history.append({item.role, item.text});
    const QString instructions = LiveSummaryPrompt::instructions(preferences_);
    emit usageRecorded(UsageEventKind::chatAsked, {});
    // The request is created here, while the controller surely exists. The coroutine below gets
    // only the task and a guarded model pointer, so it never touches the controller after its
    // wait.
    auto asking = services_->askAssistant(transcript, question, std::move(history), model->attendees(), model->keywords(), instructions);
    // Runs to its end even when the window closes meanwhile; a closed window's model is gone.
    [](QPointer<ManualRecordModel> model, QCoro::Task<LiveClient::AnswerResult> asking) -> QCoro::Task<void> {
        try {
            const LiveClient::AnswerResult result = co_await std::move(asking);
            if (!model) co_return;
            DebugLog::shared().record(QStringLiteral("채팅: %1줄 → %2자").arg(model->lines().size()).arg(result.text.size()));
            // An empty answer is treated as a failure, so the question ends with a visible reason
            // instead of a blank reply.
            if (result.text.isEmpty()) model->failAnswer(QStringLiteral("빈 답이 왔습니다"));
            else model->answer(result.text);
        } catch (const std::exception& e) {
            const QString text = Error::describe(e);
            DebugLog::shared().record(QStringLiteral("채팅 실패: ") + text);
            // Every failure has to reach the model as well as the log, or the question would stay
            // open in the window.
            if (model) model->failAnswer(text);
        }
    }(model, std::move(asking));
}

// Runs from the queued closed() signal, after the window's close event has returned. A session
// still attached is discarded, whereas one already ended by finish() is left to its hand-over. A
// start still under way is not attached yet; begin() notices the closed window itself.
void ManualRecordingController::windowClosed() {
    if (coordinator_.isManualRecording()) discard();
    stopLive();
    if (window_) {
        window_->setCloseQuestion(nullptr);
        window_->deleteLater();
    }
    // Cleared at once although the deletion is deferred, so the next show() builds a new model and
    // window instead of reviving the closed one.
    window_ = nullptr;
}

bool ManualRecordingController::confirmDiscard() {
    // Stopped by "녹음 중지", the recording waits for "회의록 만들기" or "녹음 재시작": the
    // question speaks of that, not of a recording under way.
    const bool paused = window_ && window_->model()->phase() == ManualRecordModel::Phase::paused;
    const Alert alert = paused
                            ? Alert{QStringLiteral("녹음이 중지되어 있습니다"),
                                    QStringLiteral("창을 닫으면 지금까지 녹음한 것이 사라집니다. 전사하려면 [회의록 만들기]를 누르세요."),
                                    {QStringLiteral("돌아가기"), QStringLiteral("녹음 버리기")},
                                    0}
                            : Alert{QStringLiteral("녹음 중입니다"),
                                    QStringLiteral("창을 닫으면 지금까지 녹음한 것이 사라집니다. 전사하려면 정지를 누르세요."),
                                    {QStringLiteral("계속 녹음"), QStringLiteral("녹음 버리기")},
                                    0};
    // Only button 1 discards. Escape and the box's own close button answer as button 0, the one
    // that keeps the recording, so dismissing the question loses nothing.
    return services_->runAlert(alert) == 1;
}

// Called when the window opens and again when a recording starts, because the window may have been
// open long enough for other events to be near. The range reaches equally far to both sides: a
// margin of 600 s at time 10000 asks for 9400 to 10600.
void ManualRecordingController::prefillFromCalendar() {
    if (!services_->hasCalendar()) return;
    const double now = clock();
    const double from = now - prefillMargin, to = now + prefillMargin;
    prefill(services_->loadEvents(from, to), from, to);
}

QCoro::Task<void> ManualRecordingController::prefill(QCoro::Task<MeetingEventLookup> lookup, double from, double to) {
    const LifetimeGuard alive(this);
    const MeetingEventLookup result = co_await std::move(lookup);
    // The order matters: window_ is a member and may be read only once the controller is known to
    // exist. With the window closed there is no model to fill, and the result is dropped.
    if (!alive || !window_) co_return;
    window_->model()->prefill(result, from, to);
}

// The time is written with a dot, 14:07 as "14.07", since a colon is not allowed in file names on
// some systems.
QString ManualRecordingController::proposedFileName(const QString& base, const QDateTime& at) {
    return base + u' ' + at.toString(QStringLiteral("yyyy-MM-dd HH.mm")) + QStringLiteral(".txt");
}

void ManualRecordingController::save(const QString& text, const QString& name) {
    const auto path = services_->chooseSavePath(proposedFileName(name, QDateTime::currentDateTime()));
    if (!path) return;
    try {
        writeFileAtomically(*path, text.toUtf8());
    } catch (const Error& e) {
        // The window stays as it was after a failed write, so the text is still there to be saved
        // again.
        capture_.showError(e.message());
    }
}

// The start time comes in seconds and is converted to milliseconds: 1.5 becomes 1500. Without one
// the sentence leaves the time out. The Korean locale is fixed, so the date matches the sentence
// whatever the system's language is.
QString ManualRecordingController::recoveryText(std::optional<double> startedAt, bool stopped) {
    const QString state = stopped ? QStringLiteral("중지된 채") : QStringLiteral("정지되지 않은 채");
    if (!startedAt) return state + QStringLiteral(" 남아 있는 녹음이 있습니다. 전사할까요?");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(*startedAt * 1000.0));
    return QLocale(QStringLiteral("ko_KR")).toString(at, QStringLiteral("M월 d일 HH:mm")) +
           QStringLiteral("에 시작한 녹음이 ") + state + QStringLiteral(" 남아 있습니다. 전사할까요?");
}

// Goes through the leftover sessions one at a time, awaiting each hand-over before asking about
// the next. The caller may pass a list it has already swept; otherwise the store is swept here,
// leaving out the session that is running.
QCoro::Task<void> ManualRecordingController::recoverUnfinished(std::optional<QList<ManualSession>> swept) {
    const LifetimeGuard alive(this);
    // The recording running now has its chunk open: it is no leftover.
    const auto& running = coordinator_.manualSession();
    const QList<ManualSession> sessions =
        swept ? *swept
              : coordinator_.manualStore().sweepAndFindUnfinished(running ? std::optional<QString>(running->id) : std::nullopt,
                                                                  coordinator_.finisher());
    for (const ManualSession& session : sessions) {
        // Checked on each round because the previous round may have waited on a hand-over.
        if (!alive) co_return;
        // The empty file written when a recording is paused; it changes only the wording of the
        // question.
        const bool stopped = QFileInfo::exists(session.directory + u'/' + QLatin1String(stoppedMarker));
        const int choice = services_->runAlert(Alert{QStringLiteral("끝나지 않은 수동 녹음이 있습니다"), recoveryText(session.startedAt(), stopped),
                                          {QStringLiteral("전사"), QStringLiteral("버리기")}});
        if (!alive) co_return; // gone while the question was open
        if (choice == 0) {
            // Missing or unreadable notes count as empty ones.
            const ManualSessionNotes saved = session.readNotes().value_or(ManualSessionNotes());
            auto handOver =
                capture_.presentManualResult(session, CaptureNotes{saved.attendees, saved.keywords, saved.eventTitle, saved.emails});
            co_await std::move(handOver);
        } else if (choice == 1) {
            // Only an explicit second button removes the session. Any other result, such as -1,
            // leaves it in the store.
            coordinator_.manualStore().remove(session);
        }
    }
}

} // namespace vt
