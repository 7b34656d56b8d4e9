/*
 * Hosts the re-consent view in a fixed-size top-level window and reports its closing. The
 * controller creates the model and the view; the model's dismissal, the view's close button and
 * the title bar all end in the window's close event, which emits closed. Closing does not delete
 * the window, so show can bring it back.
 */
#include "Vellumtape/Auth/CalendarReauthWindowController.h"

#include "Vellumtape/Auth/CalendarReauthView.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace vt {

const QString CalendarReauthWindowController::title = QStringLiteral("캘린더 권한 다시 받기");

// A title bar with a close button only; tells its controller when it closes.
class CalendarReauthWindowController::Window : public QWidget {
public:
    // The window goes with its controller, so the controller is there whenever it closes.
    explicit Window(CalendarReauthWindowController* controller)
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          controller_(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        emit controller_->closed();
    }

private:
    CalendarReauthWindowController* controller_;
};

CalendarReauthWindowController::CalendarReauthWindowController(CalendarReauthModel::Work& work, QObject* parent)
    : QObject(parent), model_(new CalendarReauthModel(work, this)) {
    auto window = std::make_unique<Window>(this);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize); // not resizable; the height follows the content
    view_ = new CalendarReauthView(model_, window.get());
    layout->addWidget(view_);

    connect(model_, &CalendarReauthModel::dismissRequested, window.get(), &QWidget::close);
    connect(view_, &CalendarReauthView::closeRequested, window.get(), &QWidget::close);
    // The window is a plain QWidget, not a QDialog, so the default button would not answer these
    // keys by itself. Key_Enter is the one on the keypad.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window.get());
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (view_->mainButton()->isEnabled()) view_->mainButton()->click();
        });
    }
    window_ = std::move(window);
}

// window_ is a member and goes before the QObject base deletes its children, so the view is
// destroyed before the model it points to.
CalendarReauthWindowController::~CalendarReauthWindowController() = default;

void CalendarReauthWindowController::show() {
    // Sized first, so that centring works with the final size.
    window_->adjustSize();
    centreOnScreen(window_.get());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace vt
