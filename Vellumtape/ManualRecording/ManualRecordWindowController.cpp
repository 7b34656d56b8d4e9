/*
 * Builds the top-level window around a ManualRecordView and puts the question before every close
 * event it receives. The title bar's close button and the close shortcut both end in closeEvent(),
 * which asks windowShouldClose() and either ignores the event or marks the controller closed and
 * emits closed(). The controller owns the window through a unique_ptr and the model through
 * QObject parenting.
 */
#include "Vellumtape/ManualRecording/ManualRecordWindowController.h"

#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace vt {

// Asks its controller before closing and tells it afterwards.
class ManualRecordWindowController::Window : public QWidget {
public:
    // The window goes with its controller, so the controller is there whenever it closes.
    explicit Window(ManualRecordWindowController* controller) : QWidget(nullptr, Qt::Window), controller_(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!controller_->windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        // Set before the signal, so a listener connected directly already sees isClosed() as true.
        controller_->closed_ = true;
        emit controller_->closed();
    }

private:
    ManualRecordWindowController* controller_;
};

ManualRecordWindowController::ManualRecordWindowController(ManualRecordModel* model, Preferences& preferences,
                                                           QObject* parent)
    : QObject(parent), model_(model) {
    // Children of a QObject are deleted after its members, so window_ and the view in it go before
    // the model.
    model_->setParent(this);
    auto window = std::make_unique<Window>(this);
    window->setWindowTitle(QStringLiteral("vellumtape"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ManualRecordView(model_, preferences, window.get());
    layout->addWidget(view_);
    window->resize(contentWidth, contentHeight);
    // The desktop's close key asks the same question as the title bar's close button.
    auto* closeKey = new QShortcut(QKeySequence::Close, window.get());
    connect(closeKey, &QShortcut::activated, window.get(), &QWidget::close);
    window_ = std::move(window);
}

ManualRecordWindowController::~ManualRecordWindowController() = default;

bool ManualRecordWindowController::windowShouldClose() const {
    // With no question set, even an active recording lets the window close.
    if (model_->isActive() && closeQuestion_) return closeQuestion_->confirmCloseWhileRecording();
    return true;
}

void ManualRecordWindowController::show() {
    // Centred once only, so later calls leave the window where the user moved it.
    if (!placed_) {
        placed_ = true;
        centreOnScreen(window_.get());
    }
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

} // namespace vt
