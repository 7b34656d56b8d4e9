/*
 * Puts a session window behind the handle that the capture controller works with. Progress flows
 * in through `Job`, which translates the job's calls into calls on the `SessionModel`; closing
 * flows out through the `closed` signal to the callback given to `setOnClose`. `Job` is shared and
 * may outlive the window, so it and the adapter both hold their targets through a `QPointer` and
 * ignore calls once these are gone.
 */
#include "Vellumtape/CaptureFlow/SessionWindowAdapter.h"

#include "VellumtapeCore/Session/SessionModel.h"
#include "Vellumtape/Viewer/SessionWindowController.h"

namespace vt {

// The job's view of the window. A transcription still running after the window has gone can keep
// calling it, as each method checks the model first.
class SessionWindowAdapter::Job : public SessionJobModel {
public:
    explicit Job(SessionModel* model) : model_(model) {}

    // Only two kinds carry data across: preparing brings its step, and failed brings its message
    // and detail.
    void setPhase(const SessionJobPhase& phase) override {
        if (!model_) return;
        switch (phase.kind) {
        case SessionJobPhase::Kind::preparing:
            model_->setPhase(SessionModel::Phase::makePreparing(phase.step));
            break;
        case SessionJobPhase::Kind::failed:
            model_->setPhase(SessionModel::Phase::makeFailed(phase.message, phase.detail));
            break;
        case SessionJobPhase::Kind::transcribing:
            model_->setPhase(SessionModel::Phase::makeTranscribing());
            break;
        case SessionJobPhase::Kind::ready:
            model_->setPhase(SessionModel::Phase::makeReady());
            break;
        }
    }
    void setUtterances(const QList<Utterance>& utterances) override {
        if (model_) model_->setUtterances(utterances);
    }
    void setDriveAudioFileId(const QString& fileId) override {
        if (model_) model_->setDriveAudioFileId(fileId);
    }
    void setJobId(const QString& jobId) override {
        if (model_) model_->jobId = jobId;
    }
    void setRetryHandler(std::function<void()> retry) override {
        if (!model_) return;
        // The earlier handler goes first, or one press of retry would run both the old and the new
        // one. An empty `retry` therefore withdraws the offer: the flag turns false and nothing is
        // connected.
        QObject::disconnect(retry_);
        model_->retryOffered = bool(retry);
        // With the model as context object, the connection ends when the model is destroyed.
        if (retry) retry_ = QObject::connect(model_, &SessionModel::retryRequested, model_, std::move(retry));
    }
    void setNotes(const CaptureNotes& notes) override {
        if (!model_) return;
        model_->setAttendees(notes.attendees);
        model_->setKeywords(notes.keywords);
        model_->setEventTitle(notes.eventTitle);
        model_->setAttendeeEmails(notes.emails);
    }
    void loadPlayer() override {
        if (model_) model_->loadPlayer();
    }
    void clearSpeakerDraft() override {
        if (model_) model_->clearSpeakerDraft();
    }
    void requestSpeakerDraft() override {
        if (model_) model_->requestSpeakerDraft();
    }
    void reopen(const KeptTranscript& kept) override {
        if (model_) model_->reopen(kept);
    }

private:
    QPointer<SessionModel> model_;
    QMetaObject::Connection retry_;
};

SessionWindowAdapter::SessionWindowAdapter(const SessionWindowSetup& setup, const AppServices& services) {
    auto* model = new SessionModel(setup.sessionDirectory, setup.audioPath, setup.captureStart, setup.captureEnd, false);
    model->setKeepsTranscript(true); // a finished transcript outlives a crash or a quit
    controller_ = new SessionWindowController(model, services);
    job_ = std::make_shared<Job>(model);
}

SessionWindowAdapter::~SessionWindowAdapter() {
    if (!controller_) return;
    if (QWidget* window = controller_->window()) window->hide();
    // The handler captures this adapter as a bare `this`, while the controller lives on until the
    // event loop deletes it. Cut here, a late `closed` cannot reach a destroyed adapter.
    QObject::disconnect(closed_);
    controller_->deleteLater();
}

// `prepare` runs on the finished controller before the caller receives the handle, so whatever it
// sets up is in place before `present`.
SessionWindowFactory SessionWindowAdapter::factory(AppServices services, std::function<void(SessionWindowController&)> prepare) {
    return [services, prepare](const SessionWindowSetup& setup) -> std::shared_ptr<SessionWindowHandle> {
        auto window = std::make_shared<SessionWindowAdapter>(setup, services);
        if (prepare && window->controller()) prepare(*window->controller());
        return window;
    };
}

SessionModel* SessionWindowAdapter::sessionModel() const { return controller_ ? controller_->model() : nullptr; }

void SessionWindowAdapter::setWork(CancelSource work) {
    if (controller_) controller_->work = std::move(work);
}

void SessionWindowAdapter::setOnClose(std::function<void(SessionWindowHandle*)> onClose) {
    if (!controller_) return;
    // Only one close handler is in force at a time: setting another replaces it.
    QObject::disconnect(closed_);
    // The adapter lets go of the connection when it goes, before its controller does.
    closed_ = QObject::connect(controller_, &SessionWindowController::closed, controller_,
                               [this, onClose = std::move(onClose)] {
                                   if (onClose) onClose(this);
                               });
}

void SessionWindowAdapter::present() {
    if (controller_) controller_->present();
}

} // namespace vt
