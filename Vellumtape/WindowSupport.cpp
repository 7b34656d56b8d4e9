/*
 * Centres a window by its frame on the primary screen, and escapes plain text before it reaches a
 * tooltip or a message box.
 */
#include "WindowSupport.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <QScreen>
#include <QWidget>

namespace vt {

void centreOnScreen(QWidget* window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

QString plainToolTip(const QString& text) {
    // Converting an empty text would give a paragraph tag, so it is returned as it is.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainInformativeText(QMessageBox& box, const QString& text) {
    box.setInformativeText(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

} // namespace vt
