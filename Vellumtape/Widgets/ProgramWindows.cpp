/*
 * Collects the visible top-level windows and dialogs, except the status item's widget, and raises
 * and activates them in turn.
 */
#include "Vellumtape/Widgets/ProgramWindows.h"

#include "Platform/StatusItem/StatusItem.h"

#include <QApplication>
#include <QWidget>

namespace vt {

QList<QWidget*> visibleProgramWindows() {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // windowType() leaves out the hint flags, so popups, tool windows and tooltips fail both
        // comparisons.
        if (!w->isVisible() || (type != Qt::Window && type != Qt::Dialog)) continue;
        if (w->objectName() == QLatin1String(StatusItem::widgetName)) continue;
        windows << w;
    }
    return windows;
}

void bringProgramWindowsForward() {
    for (QWidget* w : visibleProgramWindows()) {
        w->raise();
        w->activateWindow();
    }
}

} // namespace vt
