#include "ManualRecording/ManualRecordingController.h"

#include "Accounts/GoogleAuth.h"
#include "Calendar/CalendarClient.h"
#include "Capture/RecordingCoordinator.h"
#include "Directory/DirectoryService.h"
#include "Logging/DebugLog.h"
#include "Support/SafeFile.h"
#include "ManualRecording/ManualRecordWindowController.h"
#include "Transcription/BackendReachability.h"
#include "UsageStats.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <cmath>

namespace vt {

const QString ManualStartBlocked::description =
    QStringLiteral("사내망 밖입니다. 전사·실시간 받아쓰기가 사내 서버를 거치므로 VPN 에 연결한 뒤 시작하세요.");
const QString ManualRecordingController::windowTitle = QStringLiteral("vellumtape");

namespace {

int runMessageBox(const ManualRecordingController::Alert& alert) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("vellumtape"));
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    box.setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

CalendarClient& sharedCalendar() {
    static CalendarClient client(GoogleAuth::shared());
    return client;
}

} // namespace

ManualRecordingController::ManualRecordingController(RecordingCoordinator& coordinator, CaptureHandOff& capture,
                                                     QObject* parent)
    : QObject(parent), coordinator_(coordinator), capture_(capture) {
    isReachable = [] { return BackendReachability::isReachable(reachabilityTimeout); };
    loadEvents = [](double from, double to) { return sharedCalendar().events(from, to); };
    directory = &DirectoryService::shared();
    runAlert = &runMessageBox;
    chooseSavePath = [](const QString& proposed) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(nullptr, QString(), proposed,
                                                          QStringLiteral("텍스트 (*.txt)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    recordUsage = [](UsageEventKind kind, const UsageAttrs& attrs) { UsageStats::record(kind, std::nullopt, attrs); };
    clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };

    QPointer<ManualRecordingController> self(this);
    coordinator_.onManualWriteFailure = [self](const QString& reason) {
        if (!self || !self->window_) return;
        self->window_->model()->setError(QStringLiteral("녹음 파일을 쓸 수 없습니다: ") + reason);
    };
    coordinator_.setOnManualMicLevel([self](float level) {
        // On the audio thread: hop to the main thread.
        QMetaObject::invokeMethod(
            self,
            [self, level] {
                if (!self || !self->window_) return;
                ManualRecordModel* model = self->window_->model();
                if (model->isActive()) model->applyMicLevel(level);
            },
            Qt::QueuedConnection);
    });
}

ManualRecordingController::~ManualRecordingController() {
    coordinator_.onManualWriteFailure = nullptr;
    coordinator_.setOnManualMicLevel(nullptr);
    if (window_) {
        window_->onClose = nullptr;
        window_->confirmCloseWhileRecording = nullptr;
        delete window_;
    }
}

ManualRecordWindowController* ManualRecordingController::window() const { return window_; }

ManualRecordModel* ManualRecordingController::model() const { return window_ ? window_->model() : nullptr; }

void ManualRecordingController::show() {
    if (window_) {
        window_->show();
        return;
    }
    auto* model = new ManualRecordModel();
    if (directory) model->attachDirectory(*directory);
    QPointer<ManualRecordingController> self(this);
    QPointer<ManualRecordModel> weakModel(model);
    model->onStart = [self, weakModel]() -> QCoro::Task<void> {
        if (!self) throw CancelledError();
        return self->begin(weakModel);
    };
    model->onPause = [self](bool paused) {
        if (self) self->coordinator_.setManualPaused(paused);
    };
    model->onStop = [self](const CaptureNotes& notes) {
        if (self) self->finish(notes);
    };
    model->onAsk = [self](const QString& question) {
        if (self) self->ask(question);
    };
    if (prepareModel) prepareModel(*model);

    ManualRecordView::Actions actions;
    actions.onSave = [self, weakModel] {
        if (self && weakModel) self->save(weakModel->exportText(), QStringLiteral("수동 녹음 받아쓰기"));
    };
    actions.onSaveChat = [self, weakModel] {
        if (self && weakModel) self->save(weakModel->chatText() + u'\n', QStringLiteral("수동 녹음 채팅"));
    };
    actions.onNewRecording = [weakModel] {
        if (weakModel) weakModel->reset();
    };
    actions.onSettings = [self] {
        if (self && self->onSettings) self->onSettings();
    };
    if (onUploadFile)
        actions.onUploadFile = [self] {
            if (self && self->onUploadFile) self->onUploadFile();
        };

    auto* controller = new ManualRecordWindowController(model, std::move(actions), this);
    controller->window()->setWindowTitle(windowTitle);
    controller->confirmCloseWhileRecording = [self] { return self ? self->confirmDiscard() : true; };
    controller->onClose = [self] {
        if (self) self->windowClosed();
    };
    window_ = controller;
    controller->show();
    prefillFromCalendar();
}

QCoro::Task<void> ManualRecordingController::begin(QPointer<ManualRecordModel> model) {
    prefillFromCalendar();
    QPointer<ManualRecordingController> self(this);
    // Tasks are named before they are awaited: g++ 12 destroys a temporary inside co_await twice.
    auto probe = isReachable();
    const bool reachable = co_await std::move(probe);
    if (!self) throw CancelledError();
    if (!reachable) throw ManualStartBlocked();
    // The window may have closed while the server was asked: nothing is started then.
    if (!model || !window_ || window_->model() != model) throw CancelledError();
    auto starting = coordinator_.beginManualRecording();
    const ManualSession session = co_await std::move(starting);
    if (!self) co_return;
    if (!model || !window_ || window_->model() != model) {
        // The window closed while the recorders started: the recording has no one to stop it.
        abandon(session);
        throw CancelledError();
    }
    session.writeNotes(model->sessionNotes());
    if (onRecordingChanged) onRecordingChanged(true);
    startLive();
}

void ManualRecordingController::abandon(const ManualSession& session) {
    if (coordinator_.manualSession() && coordinator_.manualSession()->id == session.id) coordinator_.endManualRecording();
    coordinator_.manualStore().remove(session);
    DebugLog::shared().record(QStringLiteral("수동 녹음 버림 ") + session.id);
}

void ManualRecordingController::finish(const CaptureNotes& notes) {
    const std::optional<ManualSession> session = coordinator_.endManualRecording();
    ManualRecordModel* current = model();
    if (!session) {
        // Nothing was attached: the window must still leave its stopping state.
        DebugLog::shared().record(QStringLiteral("수동 녹음 정지: 붙어 있는 녹음이 없다"));
        stopLive();
        if (current) current->markStopped();
        return;
    }
    if (onRecordingChanged) onRecordingChanged(false);
    stopLive();
    const double elapsed = current ? current->elapsed() : 0;
    recordUsage(UsageEventKind::manualRecorded,
                {{QStringLiteral("minutes"), QString::number(qint64(std::floor(elapsed / 60.0)))}});
    if (current) current->markStopped();
    // The hand-over runs to its end even when the window closes meanwhile.
    [](ManualRecordingController* self, ManualSession session, CaptureNotes notes) -> QCoro::Task<void> {
        auto handOver = self->capture_.presentManualResult(std::move(session), std::move(notes));
        co_await std::move(handOver);
    }(this, *session, notes);
}

void ManualRecordingController::discard() {
    const std::optional<ManualSession> session = coordinator_.endManualRecording();
    if (!session) return;
    if (onRecordingChanged) onRecordingChanged(false);
    coordinator_.manualStore().remove(*session);
    DebugLog::shared().record(QStringLiteral("수동 녹음 버림 ") + session->id);
}

// Live transcription and the assistant hook in here; until then the live area stays idle.
void ManualRecordingController::startLive() {}
void ManualRecordingController::stopLive() {}
void ManualRecordingController::ask(const QString& question) {
    Q_UNUSED(question);
    if (ManualRecordModel* m = model()) m->failAnswer(QStringLiteral("실시간 도우미를 아직 쓸 수 없습니다."));
}

void ManualRecordingController::windowClosed() {
    if (coordinator_.isManualRecording()) discard();
    stopLive();
    if (window_) {
        window_->onClose = nullptr;
        window_->confirmCloseWhileRecording = nullptr;
        window_->deleteLater();
    }
    window_ = nullptr;
    capture_.syncActivationPolicy();
}

bool ManualRecordingController::confirmDiscard() {
    const Alert alert{QStringLiteral("녹음 중입니다"),
                      QStringLiteral("창을 닫으면 지금까지 녹음한 것이 사라집니다. 전사하려면 정지를 누르세요."),
                      {QStringLiteral("계속 녹음"), QStringLiteral("녹음 버리기")}};
    return runAlert(alert) == 1;
}

void ManualRecordingController::prefillFromCalendar() {
    if (!loadEvents) return;
    const double now = clock();
    const double from = now - prefillMargin, to = now + prefillMargin;
    [](QPointer<ManualRecordingController> self, QCoro::Task<MeetingEventLookup> lookup, double from,
       double to) -> QCoro::Task<void> {
        const MeetingEventLookup result = co_await std::move(lookup);
        if (!self || !self->window_) co_return;
        self->window_->model()->prefill(result, from, to);
    }(QPointer<ManualRecordingController>(this), loadEvents(from, to), from, to);
}

QString ManualRecordingController::proposedFileName(const QString& base, const QDateTime& at) {
    return base + u' ' + at.toString(QStringLiteral("yyyy-MM-dd HH.mm")) + QStringLiteral(".txt");
}

void ManualRecordingController::save(const QString& text, const QString& name) {
    const auto path = chooseSavePath(proposedFileName(name, QDateTime::currentDateTime()));
    if (!path) return;
    try {
        writeFileAtomically(*path, text.toUtf8());
    } catch (const Error& e) {
        capture_.showError(e.message());
    }
}

QString ManualRecordingController::recoveryText(std::optional<double> startedAt) {
    if (!startedAt) return QStringLiteral("정지되지 않은 채 남아 있는 녹음이 있습니다. 전사할까요?");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(*startedAt * 1000.0));
    return QLocale(QStringLiteral("ko_KR")).toString(at, QStringLiteral("M월 d일 HH:mm")) +
           QStringLiteral(" 에 시작한 녹음이 정지되지 않은 채 남아 있습니다. 전사할까요?");
}

QCoro::Task<void> ManualRecordingController::recoverUnfinished(std::optional<QList<ManualSession>> swept) {
    QPointer<ManualRecordingController> self(this);
    const QList<ManualSession> sessions = swept ? *swept : coordinator_.manualStore().sweepAndFindUnfinished();
    for (const ManualSession& session : sessions) {
        if (!self) co_return;
        const int choice = runAlert(Alert{QStringLiteral("끝나지 않은 수동 녹음이 있습니다"), recoveryText(session.startedAt()),
                                          {QStringLiteral("전사"), QStringLiteral("버리기")}});
        if (choice == 0) {
            // Missing or unreadable notes count as empty ones.
            const ManualSessionNotes saved = session.readNotes().value_or(ManualSessionNotes());
            auto handOver =
                capture_.presentManualResult(session, CaptureNotes{saved.attendees, saved.keywords, saved.eventTitle, saved.emails});
            co_await std::move(handOver);
        } else if (choice == 1) {
            coordinator_.manualStore().remove(session);
        }
    }
}

} // namespace vt
