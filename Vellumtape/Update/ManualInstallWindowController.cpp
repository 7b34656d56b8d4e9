/*
 * Owns the top-level window that holds the manual-install guide and links the two. The guide's
 * close button closes the window, and any close is reported through closed; the request to open
 * the releases page is only passed on. The window has no Qt parent, so the unique_ptr alone
 * deletes it, and the view goes with it as its child.
 */
#include "Vellumtape/Update/ManualInstallWindowController.h"

#include "Vellumtape/Update/ManualInstallView.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace vt {

const QString ManualInstallWindowController::title = QStringLiteral("수동 설치하기");

class ManualInstallWindowController::Window : public QWidget {
public:
    // The window goes with its controller, so the controller is there whenever it closes.
    explicit Window(ManualInstallWindowController* controller)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::WindowMaximizeButtonHint),
          controller_(controller) {}

protected:
    // Return presses the default button wherever the focus is.
    void keyPressEvent(QKeyEvent* event) override {
        // Key_Enter is the keypad's key. A focused child sees the key first; what it leaves
        // unhandled arrives here.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && controller_->view()) {
            if (QPushButton* open = controller_->view()->openButton()) open->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // This runs inside the window's own event handler, so a slot must not delete the
        // controller directly.
        emit controller_->closed();
    }

private:
    ManualInstallWindowController* controller_;
};

ManualInstallWindowController::ManualInstallWindowController(QObject* parent) : QObject(parent) {
    auto window = std::make_unique<Window>(this);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ManualInstallView(window.get());
    layout->addWidget(view_, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    connect(view_, &ManualInstallView::openReleasesRequested, this, &ManualInstallWindowController::openReleasesRequested);
    connect(view_, &ManualInstallView::closeRequested, window.get(), &QWidget::close);
    window_ = std::move(window);
}

ManualInstallWindowController::~ManualInstallWindowController() = default;

void ManualInstallWindowController::show() {
    window_->adjustSize();
    // adjustSize limits a top-level window to two thirds of the screen, so the explicit resize
    // gives it the full content height. Centring comes after it because it depends on the final
    // size.
    window_->resize(window_->sizeHint());
    centreOnScreen(window_.get());
    window_->show();
    bringToFront();
}

void ManualInstallWindowController::bringToFront() {
    window_->raise();
    window_->activateWindow();
}

} // namespace vt
