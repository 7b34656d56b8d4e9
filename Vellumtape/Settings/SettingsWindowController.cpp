#include "Vellumtape/Settings/SettingsWindowController.h"

#include "Vellumtape/Settings/SettingsView.h"
#include "Platform/System/WindowActivation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vt {

SettingsWindowController::SettingsWindowController(SettingsView* view, QObject* parent)
    : QObject(parent), window_(new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                                        Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint |
                                                        Qt::CustomizeWindowHint)),
      view_(view) {
    window_->setWindowTitle(QStringLiteral("vellumtape 설정"));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    window_->resize(440, 550);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(220, 275));
    }
    window_->installEventFilter(this);
}

SettingsWindowController::~SettingsWindowController() { delete window_; }

void SettingsWindowController::showAndActivate() {
    // With the token of the desktop shortcut that asked for it, where there is one: a
    // desktop that guards the focus keeps it from a window asking without one.
    WindowActivation::activate(window_);
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && !closed_) {
        closed_ = true;
        emit closed();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vt
