#include "Vellumtape/Onboarding/PracticeSessions.h"

#include "Vellumtape/Support/AppServices.h"
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "Vellumtape/ManualRecording/ManualRecordWindowController.h"
#include "Vellumtape/Practice/SampleManualSession.h"
#include "Vellumtape/Practice/SamplePrepareSession.h"
#include "Vellumtape/Practice/SampleSession.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"
#include "Vellumtape/Viewer/SessionWindowController.h"

#include <QPointer>

namespace vt {

namespace {

// The tutorial's windows over the sample meeting. Each window's controller goes once its
// window has closed (later: the close may still be running inside it).
class SampleWindows : public PracticeSessions, public std::enable_shared_from_this<SampleWindows> {
public:
    explicit SampleWindows(AppServices services) : services_(std::move(services)) {}

    QWidget* presentPrepare(bool requireCoach, std::function<void()> onStart, std::function<void()> onClose) override {
        auto holder = std::make_shared<QPointer<PrepareWindowController>>();
        PrepareWindowController* controller = SamplePrepareSession::present(
            services_, requireCoach, std::move(onStart),
            [holder, onClose = std::move(onClose)] {
                if (PrepareWindowController* closing = holder->data()) {
                    if (QWidget* w = closing->window()) w->hide();
                    closing->deleteLater();
                }
                if (onClose) onClose();
            },
            notes_);
        *holder = controller;
        return controller ? controller->window() : nullptr;
    }

    QWidget* presentSession(bool requireCoach, std::function<void()> onClose) override {
        auto holder = std::make_shared<QPointer<SessionWindowController>>();
        SessionWindowController* controller = SampleSession::present(
            services_, requireCoach,
            [holder, onClose = std::move(onClose)] {
                if (SessionWindowController* closing = holder->data()) closing->deleteLater();
                if (onClose) onClose();
            },
            notes_);
        notes_ = {}; // the minutes end the practice
        *holder = controller;
        viewer_ = controller;
        return controller ? controller->window() : nullptr;
    }

    QWidget* presentManual(std::function<void()> onSettings, std::function<void()> onMinutes,
                           std::function<void()> onClose) override {
        auto holder = std::make_shared<QPointer<ManualRecordWindowController>>();
        // What the user entered in the practice recording goes on to its minutes.
        notes_ = {};
        auto minutes = [self = weak_from_this(), holder, onMinutes = std::move(onMinutes)] {
            const auto windows = self.lock();
            if (ManualRecordWindowController* recording = holder->data(); windows && recording) {
                windows->notes_.attendees = recording->model()->attendees();
                windows->notes_.keywords = recording->model()->keywords();
            }
            if (onMinutes) onMinutes();
        };
        ManualRecordWindowController* controller = SampleManualSession::present(
            services_.preferences, std::move(onSettings), std::move(minutes), [holder, onClose = std::move(onClose)] {
                if (ManualRecordWindowController* closing = holder->data()) closing->deleteLater();
                if (onClose) onClose();
            });
        *holder = controller;
        return controller ? controller->window() : nullptr;
    }

    void nudgeSession(QWidget* session) override {
        if (viewer_ && viewer_->window() == session) viewer_->nudge();
    }

private:
    AppServices services_;
    QPointer<SessionWindowController> viewer_;
    PracticeNotes notes_; // of the last manual practice, for its minutes
};

} // namespace

std::shared_ptr<PracticeSessions> PracticeSessions::sampleWindows(const AppServices& services) {
    return std::make_shared<SampleWindows>(services);
}

} // namespace vt
