#include "Practice/PracticeChain.h"

#include "Capture/PrepareWindowController.h"
#include "ManualRecording/ManualRecordWindowController.h"
#include "Practice/SampleManualSession.h"
#include "Practice/SamplePrepareSession.h"
#include "Practice/SampleSession.h"
#include "Viewer/SessionWindowController.h"

#include <QWidget>

namespace vt {

PracticeChain::PracticeChain(QObject* parent) : QObject(parent) {}

PracticeChain::~PracticeChain() {
    delete rangeWindow_.data();
    delete viewer_.data();
    delete manualWindow_.data();
}

bool PracticeChain::isOpen() const { return rangeWindow_ || viewer_ || manualWindow_; }
PrepareWindowController* PracticeChain::rangeWindow() const { return rangeWindow_; }
SessionWindowController* PracticeChain::viewer() const { return viewer_; }
ManualRecordWindowController* PracticeChain::manualWindow() const { return manualWindow_; }

void PracticeChain::startPracticeRange() {
    if (rangeWindow_ || viewer_) {
        nudge();
        return;
    }
    started_ = false;
    QPointer<PracticeChain> self(this);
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

void PracticeChain::openViewer() {
    if (viewer_) {
        viewer_->present();
        return;
    }
    QPointer<PracticeChain> self(this);
    viewer_ = SampleSession::present(requireCoach, [self] {
        if (!self || !self->viewer_) return;
        SessionWindowController* closing = self->viewer_;
        self->viewer_ = nullptr;
        closing->deleteLater();
        self->finish(true);
    });
}

void PracticeChain::startPracticeManual() {
    if (manualWindow_) {
        nudge();
        return;
    }
    handedOver_ = false;
    QPointer<PracticeChain> self(this);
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

void PracticeChain::nudge() {
    if (viewer_) viewer_->nudge();
    else if (rangeWindow_ && rangeWindow_->window()) {
        rangeWindow_->window()->raise();
        rangeWindow_->window()->activateWindow();
    } else if (manualWindow_) manualWindow_->show();
}

void PracticeChain::finish(bool done) {
    if (onFinished) onFinished(done);
}

} // namespace vt
