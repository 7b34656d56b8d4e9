#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

class QScreen;

namespace vt {

// Follows the pointer anywhere on the screen while a rewind begun by a click on the status
// item runs: the panel that holds such an item reports no motion, and the pointer soon
// leaves it. Where a compositor runs a see-through window over the whole screen takes the
// pointer (a display server that lends its pointer to its X clients only over their own
// windows still delivers it there); elsewhere a tiny window holds a pointer grab. It
// reports the motion, the click that ends the rewind, and Escape.
//
// The keyboard is grabbed too; but where X runs inside a Wayland session (XWayland) the
// compositor hands X clients keys only while one of their windows has its focus, and a
// grab alone hears nothing. There a small see-through window of the catcher's own takes
// the focus for as long as the rewind runs, so that Escape reaches it.
class PointerCatcher : public QWidget {
    Q_OBJECT
public:
    PointerCatcher();
    ~PointerCatcher() override;
    // Takes the pointer over the screen; its motion is reported from then on.
    void start(QScreen* screen);
    void stop();
    bool isActive() const { return active_; }
    // Whether the catcher takes the keyboard focus with a window of its own (XWayland);
    // tests choose.
    static bool keysNeedFocus();
    static void setKeysNeedFocus(std::optional<bool> needed);
    // The window that holds the focus while the rewind runs; null where none is needed.
    QWidget* keyWindow() const { return keys_; }

signals:
    void moved(QPoint global);
    void clicked(QPoint global, Qt::MouseButton button);
    void cancelled();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool active_ = false;
    bool seeThrough_ = false;
    QWidget* keys_ = nullptr;
};

} // namespace vt
