/*
 * Shows a plain-text notice that does not block, centred over a given window, or on the screen
 * when that window is missing or hidden.
 */
#include "RangeSelection/NoticeBox.h"
#include "Widgets/WindowSupport.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace vt {

QMessageBox* NoticeBox::show(QWidget* near, const QString& title, const QString& text, bool inFront) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("vellumtape"), title, QMessageBox::NoButton);
    // The box has no parent, so closing it is what frees it; the returned pointer dangles after
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    setPlainInformativeText(*box, text);
    box->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box->setModal(false);
    // Set before show(), since changing a window flag hides a visible window.
    if (inFront) box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Gives the box its real size, which the centring below halves.
    box->adjustSize();
    const QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
    const QRect over = near && near->isVisible() ? near->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
    if (!over.isNull()) box->move(over.center() - QPoint(box->width() / 2, box->height() / 2));
    box->show();
    if (inFront) {
        box->raise();
        box->activateWindow();
    }
    return box;
}

} // namespace vt
