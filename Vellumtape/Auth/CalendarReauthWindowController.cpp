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
    std::function<void()> willClose;
    Window()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (willClose) willClose();
    }
};

CalendarReauthWindowController::CalendarReauthWindowController(CalendarReauthModel::Perform perform, QObject* parent)
    : QObject(parent), model_(new CalendarReauthModel(std::move(perform), this)) {
    auto window = std::make_unique<Window>();
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize); // not resizable; the height follows the content
    view_ = new CalendarReauthView(model_, window.get());
    layout->addWidget(view_);
    window->willClose = onCloseAfterTheClose(this);

    connect(model_, &CalendarReauthModel::dismissRequested, window.get(), &QWidget::close);
    connect(view_, &CalendarReauthView::closeRequested, window.get(), &QWidget::close);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), window.get());
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (view_->mainButton()->isEnabled()) view_->mainButton()->click();
        });
    }
    window_ = std::move(window);
}

CalendarReauthWindowController::~CalendarReauthWindowController() {
    if (auto* w = static_cast<Window*>(window_.get())) w->willClose = nullptr;
}

void CalendarReauthWindowController::show() {
    window_->adjustSize();
    centreOnScreen(window_.get());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace vt
