/*
 * Wraps one OnboardingWindow and leads its closeAccepted signal to a single handler. onClose()
 * sets that handler, closeOn() lets a button close the window through the same close() call, and
 * both dismiss() and the destructor cut the handler off before the window is hidden or destroyed.
 */
#include "Vellumtape/Onboarding/CardWindow.h"

#include "Vellumtape/Onboarding/OnboardingStyle.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVBoxLayout>

namespace vt {

CardWindow::CardWindow(const QString& title, int spacing) : window_(std::make_unique<OnboardingWindow>()) {
    window_->setWindowTitle(title);
    column_ = OnboardingStyle::cardColumn(window_.get(), spacing);
}

CardWindow::~CardWindow() { QObject::disconnect(window_.get(), &OnboardingWindow::closeAccepted, nullptr, nullptr); }

QWidget* CardWindow::window() const { return window_.get(); }

void CardWindow::onClose(std::function<void()> closed) {
    // The earlier handler goes first; without this a second call would make one close run both.
    QObject::disconnect(window_.get(), &OnboardingWindow::closeAccepted, nullptr, nullptr);
    QObject::connect(window_.get(), &OnboardingWindow::closeAccepted, window_.get(), std::move(closed));
}

void CardWindow::closeOn(QAbstractButton* button) {
    QPointer<QWidget> window(window_.get());
    QObject::connect(button, &QAbstractButton::clicked, window_.get(), [window] {
        if (window) window->close();
    });
}

void CardWindow::fit() { window_->adjustSize(); }

void CardWindow::place() {
    window_->adjustSize();
    OnboardingStyle::centreOnScreen(window_.get());
}

void CardWindow::dismiss() {
    QObject::disconnect(window_.get(), &OnboardingWindow::closeAccepted, nullptr, nullptr);
    window_->hide();
}

} // namespace vt
