#include "Practice/PracticeSessions.h"

#include "Capture/PrepareWindowController.h"
#include "ManualRecording/ManualRecordWindowController.h"
#include "Practice/SampleManualSession.h"
#include "Practice/SamplePrepareSession.h"
#include "Practice/SampleSession.h"
#include "Viewer/SessionWindowController.h"

#include <QWidget>

namespace vt {

PracticeSessions::PracticeSessions(QObject* parent) : QObject(parent) {}

PracticeSessions::~PracticeSessions() {
    delete rangeWindow_.data();
    delete viewer_.data();
    delete manualWindow_.data();
}

bool PracticeSessions::isOpen() const { return rangeWindow_ || viewer_ || manualWindow_; }
PrepareWindowController* PracticeSessions::rangeWindow() const { return rangeWindow_; }
SessionWindowController* PracticeSessions::viewer() const { return viewer_; }
ManualRecordWindowController* PracticeSessions::manualWindow() const { return manualWindow_; }

void PracticeSessions::startPracticeRange() {
    if (rangeWindow_ || viewer_) {
        nudge();
        return;
    }
    started_ = false;
    QPointer<PracticeSessions> self(this);
    auto onStart = [self] {
        if (!self) return;
        self->started_ = true;
        self->openViewer();
    };
    auto onClose = [self] {
        if (!self || !self->rangeWindow_) return;
        PrepareWindowController* closing = self->rangeWindow_;
        self->rangeWindow_ = nullptr;
        if (QWidget* w = closing->window()) w->hide();
        // The model may still be inside its own close.
        closing->deleteLater();
        if (!self->started_) self->finish(false);
    };
    rangeWindow_ = SamplePrepareSession::present(requireCoach, std::move(onStart), std::move(onClose));
    if (!rangeWindow_) openViewer();
}

void PracticeSessions::openViewer() {
    if (viewer_) {
        viewer_->present();
        return;
    }
    QPointer<PracticeSessions> self(this);
    viewer_ = SampleSession::present(requireCoach, [self] {
        if (!self || !self->viewer_) return;
        SessionWindowController* closing = self->viewer_;
        self->viewer_ = nullptr;
        closing->deleteLater();
        self->finish(true);
    });
}

void PracticeSessions::startPracticeManual() {
    if (manualWindow_) {
        nudge();
        return;
    }
    handedOver_ = false;
    QPointer<PracticeSessions> self(this);
    auto onMinutes = [self] {
        if (!self) return;
        self->handedOver_ = true;
        self->startPracticeRange();
    };
    auto onClose = [self] {
        if (!self || !self->manualWindow_) return;
        ManualRecordWindowController* closing = self->manualWindow_;
        self->manualWindow_ = nullptr;
        closing->deleteLater();
        // Once handed over, the viewer reports the end.
        if (!self->handedOver_) self->finish(false);
    };
    auto onSettings = [self] {
        if (self && self->onSettings) self->onSettings();
    };
    manualWindow_ = SampleManualSession::present(std::move(onSettings), std::move(onMinutes), std::move(onClose));
}

void PracticeSessions::nudge() {
    if (viewer_) viewer_->nudge();
    else if (rangeWindow_ && rangeWindow_->window()) {
        rangeWindow_->window()->raise();
        rangeWindow_->window()->activateWindow();
    } else if (manualWindow_) manualWindow_->show();
}

void PracticeSessions::finish(bool done) {
    if (onFinished) onFinished(done);
}

} // namespace vt
