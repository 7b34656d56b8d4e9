#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace vt {

// Moves a window (by its frame) to the middle of the primary screen's free area.
void centreOnScreen(QWidget* window);

// A tooltip that shows `text` as written: Qt reads a tooltip that looks like markup as
// rich text, and names, titles, addresses and server replies are outside text.
QString plainToolTip(const QString& text);

// An alert's second text shown as written: Qt would read markup in it (and open its links),
// and error descriptions carry server replies.
void setPlainInformativeText(QMessageBox& box, const QString& text);

// A window's "did close" hook for its controller: the controller's `onClose` runs once the
// close has run its course (queued), so it may drop the controller and with it the window.
// A copy of `onClose` runs, since dropping the controller also drops the original.
template <class Controller>
std::function<void()> onCloseAfterTheClose(Controller* controller) {
    QPointer<Controller> self(controller);
    return [self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (!self || !self->onClose) return;
                const auto notify = self->onClose;
                notify();
            },
            Qt::QueuedConnection);
    };
}

} // namespace vt
