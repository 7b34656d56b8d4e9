#include "StatusItem/PointerCatcher.h"

#include "StatusItem/X11Desktop.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace vt {

PointerCatcher::PointerCatcher()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("RewindPointer"));
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setMouseTracking(true);
    setCursor(Qt::SizeVerCursor);
}

void PointerCatcher::start(QScreen* screen) {
    if (!screen) return;
    active_ = true;
    seeThrough_ = X11Desktop::compositorRunning() || !X11Desktop::isX11();
    // Without a compositor a window over the screen would hide it: a pixel off the screen
    // holds the grab instead.
    setGeometry(seeThrough_ ? screen->geometry() : QRect(screen->geometry().topLeft() - QPoint(4, 4), QSize(1, 1)));
    show();
    raise();
    grabMouse();
    grabKeyboard();
}

void PointerCatcher::stop() {
    if (!active_) return;
    active_ = false;
    releaseKeyboard();
    releaseMouse();
    hide();
}

void PointerCatcher::paintEvent(QPaintEvent*) {
    // Nearly clear: the screen shows through, and the window still counts as drawn.
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), seeThrough_ ? QColor(0, 0, 0, 1) : QColor(Qt::transparent));
}

void PointerCatcher::mouseMoveEvent(QMouseEvent* e) {
    if (active_) emit moved(e->globalPosition().toPoint());
}

void PointerCatcher::mousePressEvent(QMouseEvent* e) {
    if (active_) emit clicked(e->globalPosition().toPoint(), e->button());
}

void PointerCatcher::keyPressEvent(QKeyEvent* e) {
    if (active_ && e->key() == Qt::Key_Escape) emit cancelled();
}

} // namespace vt
