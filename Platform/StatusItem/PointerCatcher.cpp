/*
 * Turns pointer motion, clicks and Escape into signals between start() and stop(). start() sizes
 * the window for the screen, shows it and grabs pointer and keyboard; where a grab alone gets no
 * keys, a second window takes the focus and forwards them to the catcher. The active_ flag gates
 * the signals, so events outside a run are dropped. A click or Escape is only reported: the run
 * lasts until stop() is called.
 */
#include "Platform/StatusItem/PointerCatcher.h"

#include "VellumtapeCore/Shortcuts/HotkeyReach.h"
#include "Platform/StatusItem/X11Desktop.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace vt {

namespace {
// Empty means the environment decides; a set value wins for all catchers until it is set empty
// again.
std::optional<bool> keysNeedFocusChoice;

// Takes the focus while a rewind runs and passes its keys to the catcher; drawn clear.
class KeyWindow : public QWidget {
public:
    explicit KeyWindow(PointerCatcher* catcher)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), catcher_(catcher) {
        setObjectName(QStringLiteral("RewindKeys"));
        setWindowTitle(QStringLiteral("vellumtape"));
        setAttribute(Qt::WA_TranslucentBackground, true);
        setAttribute(Qt::WA_QuitOnClose, false);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Source mode writes the transparent pixels themselves; blended over the old content they
        // would change nothing.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
    }
    void keyPressEvent(QKeyEvent* e) override { QCoreApplication::sendEvent(catcher_, e); }

private:
    PointerCatcher* catcher_;
};
} // namespace

bool PointerCatcher::keysNeedFocus() {
    if (keysNeedFocusChoice) return *keysNeedFocusChoice;
    return HotkeyReaches::detectFromEnvironment(QGuiApplication::platformName()) == HotkeyReach::ownWindows;
}

void PointerCatcher::setKeysNeedFocus(std::optional<bool> needed) { keysNeedFocusChoice = needed; }

PointerCatcher::PointerCatcher()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("RewindPointer"));
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Without tracking, motion would arrive only while a button is held.
    setMouseTracking(true);
    setCursor(Qt::SizeVerCursor);
}

// The key window has no Qt parent, so it must be deleted here; deleting null is harmless when none
// was made.
PointerCatcher::~PointerCatcher() { delete keys_; }

void PointerCatcher::start(QScreen* screen) {
    if (!screen) return;
    active_ = true;
    seeThrough_ = X11Desktop::compositorRunning() || !X11Desktop::isX11();
    // Without a compositor a window over the screen would hide it: a pixel off the screen
    // holds the grab instead.
    setGeometry(seeThrough_ ? screen->geometry() : QRect(screen->geometry().topLeft() - QPoint(4, 4), QSize(1, 1)));
    // Shown before the grabs, since Qt lets only a visible widget take the mouse.
    show();
    raise();
    grabMouse();
    grabKeyboard();
    if (keysNeedFocus()) {
        // Made once and kept hidden between runs, so later runs reuse it.
        if (!keys_) keys_ = new KeyWindow(this);
        // In the screen's corner, under the catcher: nothing of it shows.
        keys_->move(screen->geometry().topLeft());
        keys_->show();
        keys_->raise();
        keys_->activateWindow();
        keys_->setFocus();
    }
}

void PointerCatcher::stop() {
    if (!active_) return;
    // Cleared first, so events that arrive during the releases and the hiding emit nothing.
    active_ = false;
    releaseKeyboard();
    releaseMouse();
    hide();
    if (keys_) keys_->hide();
}

void PointerCatcher::paintEvent(QPaintEvent*) {
    // Nearly clear: the screen shows through, and the window still counts as drawn.
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Alpha 1 of 255 is as good as invisible, yet not empty.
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
