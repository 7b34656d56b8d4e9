#pragma once

#include <QList>

class QWidget;

namespace vt {

// The program's own visible windows, not its status item nor the overlays that go with a drag.
QList<QWidget*> visibleProgramWindows();
// Brings every one of them to the front.
void bringProgramWindowsForward();

} // namespace vt
