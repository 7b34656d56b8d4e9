/*
 * Filters the events of the whole application and turns a press of the space bar in one window
 * into `spacePressed`, unless the focus is in a text input.
 */
#include "Vellumtape/Widgets/KeyCatcher.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vt {
namespace {

bool isTextInput(QWidget* w) {
    if (!w) return false;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) return true;
    // A combo box takes typed text only when it is editable.
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->isEditable();
    return false;
}

} // namespace

KeyCatcher::KeyCatcher(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
}

KeyCatcher::~KeyCatcher() {
    // qApp is null if the application object went first.
    if (qApp) qApp->removeEventFilter(this);
}

bool KeyCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Comparing top-level windows leaves a separate dialog its own space bar.
    if (!window_ || !target || target->window() != window_->window()) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) return false;
    if (isTextInput(QApplication::focusWidget())) return false;
    emit spacePressed();
    // Swallows the key, so a focused button is not pressed by it too.
    return true;
}

} // namespace vt
