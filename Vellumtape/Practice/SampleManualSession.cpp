#include "Vellumtape/Practice/SampleManualSession.h"

#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "Vellumtape/ManualRecording/ManualRecordWindowController.h"
#include "VellumtapeCore/Onboarding/SampleManualPractice.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Support/ShotMode.h"

#include <QPointer>
#include <QTimer>

#include <qcorotask.h>
#include <qcorotimer.h>

#include <chrono>

namespace vt {

namespace {

// The scripted run of the presentation switch: a start, three lines and a summary question.
QCoro::Task<void> scriptedDemo(QPointer<ManualRecordModel> model, QPointer<SampleManualPractice> practice) {
    using std::chrono::milliseconds;
    if (!model) co_return;
    model->start();
    co_await QCoro::sleepFor(milliseconds(900));
    while (model && practice && practice->counter() < 3) practice->commitNextLine();
    co_await QCoro::sleepFor(milliseconds(600));
    if (model) model->ask(QStringLiteral("요약해줘"));
}

} // namespace

ManualRecordWindowController* SampleManualSession::present(Preferences& preferences, std::function<void()> onSettings,
                                                           std::function<void()> onMinutes, std::function<void()> onClose,
                                                           std::function<void()> onUploadFile) {
    auto* model = new ManualRecordModel(preferences);
    auto* practice = new SampleManualPractice(model);
    QObject::connect(practice, &SampleManualPractice::minutesRequested, practice, [onMinutes = std::move(onMinutes)] {
        if (onMinutes) onMinutes();
    });

    auto* controller = new ManualRecordWindowController(model, preferences);
    ManualRecordView* view = controller->view();
    QObject::connect(view, &ManualRecordView::newRecordingRequested, model, &ManualRecordModel::reset);
    if (onSettings) QObject::connect(view, &ManualRecordView::settingsRequested, view, std::move(onSettings));
    view->setUploadOffered(bool(onUploadFile));
    if (onUploadFile) QObject::connect(view, &ManualRecordView::uploadFileRequested, view, std::move(onUploadFile));
    controller->window()->setWindowTitle(ShotMode::isOn() ? QStringLiteral("수동 녹음")
                                                          : SampleCoach::modeName() + QStringLiteral(" · 수동 녹음"));
    QObject::connect(controller, &ManualRecordWindowController::closed, controller,
                     [guard = QPointer<SampleManualPractice>(practice), onClose = std::move(onClose)] {
                         if (guard) guard->end();
                         if (onClose) onClose();
                     },
                     Qt::QueuedConnection);
    controller->show();

    if (ShotMode::isOn()) {
        model->setAttendees({QStringLiteral("정가온"), QStringLiteral("류새봄")});
        scriptedDemo(model, practice);
    }
    return controller;
}

} // namespace vt
