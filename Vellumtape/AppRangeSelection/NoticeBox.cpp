#include "AppRangeSelection/NoticeBox.h"
#include "Widgets/WindowSupport.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

namespace vt {

QMessageBox* NoticeBox::show(QWidget* near, const QString& title, const QString& text, bool inFront) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("vellumtape"), title, QMessageBox::NoButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    setPlainInformativeText(*box, text);
    box->addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box->setModal(false);
    if (inFront) box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->adjustSize();
    const QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
    const QRect over = near && near->isVisible() ? near->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
    if (!over.isNull()) box->move(over.center() - QPoint(box->width() / 2, box->height() / 2));
    // Over the window it came from, it stays in front of that window (a transient window
    // of it, as the window manager keeps dialogs) without being owned by it: it outlives it.
    const bool overWindow = near && near->isVisible() && near->window()->windowHandle();
    if (overWindow) {
        box->winId();
        box->windowHandle()->setTransientParent(near->window()->windowHandle());
    }
    box->show();
    if (inFront || overWindow) {
        box->raise();
        box->activateWindow();
    }
    return box;
}

} // namespace vt
