/*
 * Ties one session's model to its window: it builds the view, wires saving and the space key, and
 * decides whether the window may close. A close request first goes through windowShouldClose(),
 * which may refuse with a shake or ask the user, and then through windowWillClose(), which cancels
 * what is running and cleans up the model. The controller owns the model, the send model and the
 * window. When questions_ is set, it answers for the sending state and the alerts in place of the
 * real ones.
 */
#include "Vellumtape/Viewer/SessionWindowController.h"

#include "Vellumtape/Support/AppServices.h"
#include "Vellumtape/Widgets/KeyCatcher.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "Vellumtape/Viewer/ExportPanel.h"
#include "Vellumtape/Viewer/TranscriptView.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

SessionWindow::SessionWindow(SessionWindowController* controller) : controller_(controller) {}

void SessionWindow::closeEvent(QCloseEvent* event) {
    // A refused close must be ignored explicitly, or Qt would hide the window. The cleanup runs
    // after the close is accepted, so a refusal leaves the session untouched.
    if (!controller_->windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    controller_->windowWillClose();
}

namespace {

bool askWithAlert(QWidget* parent, const QString& message, const QString& informative, const QString& stay,
                  const QString& close) {
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::ApplicationModal);
    setPlainInformativeText(box, informative);
    QPushButton* stayButton = box.addButton(stay, QMessageBox::RejectRole);
    QPushButton* closeButton = box.addButton(close, QMessageBox::DestructiveRole);
    // Enter and Escape both mean staying, and so does closing the box itself. Just a click on the
    // close button returns true.
    box.setDefaultButton(stayButton);
    box.setEscapeButton(stayButton);
    box.exec();
    return box.clickedButton() == closeButton;
}

// The pointers refer into the application's services, which must outlive the send model.
SendModel::Dependencies sendOver(const AppServices& services) {
    SendModel::Dependencies send;
    send.account = &services.account;
    send.media = &services.media;
    return send;
}

} // namespace

SessionWindowController::SessionWindowController(SessionModel* model, const AppServices& services, QObject* parent)
    : SessionWindowController(model, sendOver(services), SendTargetStore(services.preferences), parent) {}

// The media pointer is copied before the dependencies are moved into the send model; presentAudio
// gets it later.
SessionWindowController::SessionWindowController(SessionModel* model, SendModel::Dependencies send,
                                                 SendTargetStore store, QObject* parent)
    : QObject(parent), model_(model), media_(send.media) {
    // The controller takes ownership of the model, which is deleted with it.
    model_->setParent(this);
    send_ = new SendModel(model_, model_->isSample(), std::move(store), std::move(send), this);
    window_ = std::make_unique<SessionWindow>(this);
    window_->resize(740, 640);
    applyTitle();
    connect(model_, &SessionModel::captureStartChanged, this, [self = QPointer<SessionWindowController>(this)] {
        // The title is updated from the event loop, once the model has finished emitting. With the
        // controller as context, a pending update is dropped if the controller is destroyed.
        QTimer::singleShot(0, self, [self] {
            if (self) self->applyTitle();
        });
    });
    view_ = new TranscriptView(model_, send_, window_.get());
    connect(view_, &TranscriptView::saveRequested, this, [this] { ExportPanel::present(model_, window()); });
    connect(view_, &TranscriptView::saveAudioRequested, this,
            [this] { ExportPanel::presentAudio(model_, media_, window()); });
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    keys_ = new KeyCatcher(window_.get());
    connect(keys_, &KeyCatcher::spacePressed, view_, &TranscriptView::spacePressed);
    centreOnScreen(window_.get());
}

// The window and its view go first, while the model and the send model they use still exist. Those
// two are children of this object, deleted later by QObject's destructor.
SessionWindowController::~SessionWindowController() { window_.reset(); }

QString SessionWindowController::title() const {
    QString text = QStringLiteral("회의록 ") + model_->captureStart().toLocalTime().toString(QStringLiteral("M월 d일 HH:mm"));
    if (model_->isSample()) text = SampleCoach::modeName() + QLatin1Char(' ') + text;
    return text;
}

void SessionWindowController::applyTitle() { window_->setWindowTitle(title()); }

void SessionWindowController::present() {
    // A second session window opens beside the first, not exactly over it.
    if (!window_->isVisible()) {
        // A window already on screen keeps its place. A hidden one is fitted first, because the
        // cascade starts from the position and size this leaves.
        fitOnScreen(window_.get());
        window_->move(cascadedPosition(window_.get(), window_->pos()));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SessionWindowController::nudge() {
    present();
    shake();
    model_->raiseNudgeTick();
}

void SessionWindowController::shake() {
    const QPoint origin = window_->pos();
    // The window is the parent of the animation, so closing down the window also ends the shake.
    auto* animation = new QPropertyAnimation(window_.get(), "pos", window_.get());
    animation->setDuration(320);
    const int offsets[] = {-9, 8, -6, 4, -2, 0};
    animation->setStartValue(origin);
    // Spreads the six offsets evenly over the 320 ms, about 53 ms apart: -9 at 1/6, 8 at 2/6, down
    // to 0 at the end, so the swing fades out where it began.
    for (int i = 0; i < 6; ++i) animation->setKeyValueAt((i + 1) / 6.0, origin + QPoint(offsets[i], 0));
    connect(animation, &QPropertyAnimation::finished, window_.get(), [w = window_.get(), origin] { w->move(origin); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool SessionWindowController::isSending() const {
    return questions_ ? questions_->isSending(*send_) : send_->state().is(SendModel::State::sending);
}

bool SessionWindowController::closeAnyway(const QString& message, const QString& informative, const QString& stay,
                                          const QString& close) {
    if (questions_) return questions_->closeAnyway(message, informative, stay, close);
    return askWithAlert(window_.get(), message, informative, stay, close);
}

// The order of the checks matters. A running send blocks the close for samples too, without
// asking; after that a sample never raises an alert, and the phase decides for real sessions.
bool SessionWindowController::windowShouldClose() {
    if (isSending()) {
        shake();
        return false;
    }
    if (model_->isSample()) {
        // A sample that demands its coach is held open until the coach is done, with the shake and
        // the tick as the hint.
        if (model_->requiresCoachBeforeClose && !model_->coach().done()) {
            shake();
            model_->raiseNudgeTick();
            return false;
        }
        return true;
    }
    switch (model_->phase().kind) {
    // Before transcription starts, or after it failed, there is no result to lose, so no question
    // is asked.
    case SessionModel::Phase::preparing:
    case SessionModel::Phase::failed:
        return true;
    case SessionModel::Phase::transcribing:
        return closeAnyway(QStringLiteral("전사 중입니다"),
                           QStringLiteral("창을 닫으면 전사가 취소되고 결과를 받을 수 없습니다. 이미 시작된 전사라 다시 하려면 처음부터 걸어야 합니다."),
                           QStringLiteral("계속 기다리기"), QStringLiteral("취소하고 닫기"));
    case SessionModel::Phase::ready:
        // The transcript and audio are deleted with the window, so the user has to confirm even if
        // something was exported before.
        return closeAnyway(QStringLiteral("회의록을 버릴까요?"),
                           QStringLiteral("창을 닫으면 회의록과 오디오가 삭제됩니다. 남기려면 아래에서 복사·저장하거나 보내기로 DM에 받으세요."),
                           QStringLiteral("계속 보기"), QStringLiteral("닫기"));
    }
    return true;
}

void SessionWindowController::windowWillClose() {
    // A repeated close must not clean up or announce the end twice.
    if (closed_) return;
    closed_ = true;
    // Running work and the send are cancelled before the model is cleaned up, and closed() comes
    // last, so its listeners find the session already wound down.
    if (work) work->cancel();
    send_->cancel();
    model_->cleanup();
    emit closed();
}

} // namespace vt
