#include "StatusItem/StatusItem.h"

#include "StatusItem/X11Desktop.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace vt {

class StatusItemWidget : public QWidget {
public:
    StatusItemWidget(StatusItem* owner, Qt::WindowFlags flags) : QWidget(nullptr, flags), owner_(owner) {
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        setFixedSize(StatusItem::itemSize, StatusItem::itemSize);
        setWindowTitle(QStringLiteral("vellumtape"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        const QImage& img = owner_->image_;
        if (img.isNull()) return;
        const QSizeF size = img.deviceIndependentSize();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), img);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Keep the pointer after the press, so a drag goes on below the panel.
        if (e->button() == Qt::LeftButton) grabMouse();
        emit owner_->pressed(e->globalPosition().toPoint(), e->button(), e->modifiers());
    }
    void mouseMoveEvent(QMouseEvent* e) override { emit owner_->moved(e->globalPosition().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        releaseMouse();
        emit owner_->released(e->globalPosition().toPoint());
    }

private:
    StatusItem* owner_;
};

StatusItem::StatusItem(QObject* parent) : QObject(parent) {}

StatusItem::~StatusItem() { delete widget_.data(); }

void StatusItem::place() {
    if (widget_) return;
    const quint32 manager = X11Desktop::trayManager();
    docked_ = manager != 0;
    if (docked_) {
        widget_ = new StatusItemWidget(this, Qt::Window | Qt::FramelessWindowHint);
        widget_->winId();
        manager_ = manager;
    } else {
        widget_ = new StatusItemWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                 Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            widget_->move(area.right() - itemSize - 8 + 1, area.top() + 1);
        }
    }
}

void StatusItem::setVisible(bool visible) {
    visible_ = visible;
    if (visible) {
        place();
        if (manager_ && !dockRequested_) {
            dockRequested_ = true;
            // The window goes to the tray unmapped and is shown once it is inside: a window
            // mapped before the tray takes it is unmapped by the move, and a GTK tray
            // (trayer) may then keep its socket at 1 pixel wide for good.
            if (X11Desktop::requestDock(widget_->winId(), manager_, QSize(itemSize, itemSize))) {
                dockPending_ = true;
                auto* wait = new QTimer(this);
                QElapsedTimer waited;
                waited.start();
                wait->start(20);
                connect(wait, &QTimer::timeout, this, [this, wait, waited] {
                    // A tray that never takes it (gone meanwhile) still leaves a working item.
                    if (widget_ && !X11Desktop::isEmbedded(widget_->winId()) && waited.elapsed() < 5000) return;
                    wait->stop();
                    wait->deleteLater();
                    dockPending_ = false;
                    if (widget_ && visible_) widget_->show();
                });
            }
        }
        if (!dockPending_) widget_->show();
    } else if (widget_) {
        widget_->hide();
    }
}

bool StatusItem::isVisible() const { return visible_ && widget_ && widget_->isVisible(); }

void StatusItem::setImage(const QImage& image) {
    image_ = image;
    if (widget_) widget_->update();
}

void StatusItem::setToolTip(const QString& text) {
    place();
    widget_->setToolTip(text);
}

bool StatusItem::isDarkPanel() const {
    const QColor bg = widget_ ? widget_->palette().window().color() : QGuiApplication::palette().window().color();
    return bg.lightnessF() < 0.5;
}

QRect StatusItem::iconScreenRect() const {
    if (!isVisible()) return {};
    if (X11Desktop::isX11()) {
        const QRect r = X11Desktop::screenRect(widget_->winId());
        if (!r.isEmpty()) return r;
    }
    return QRect(widget_->mapToGlobal(QPoint(0, 0)), widget_->size());
}

void StatusItem::popupMenu(QMenu* menu) {
    // A press that opens the menu at once (Ctrl, or a click ending) must not keep the
    // pointer: the menu takes it, and on closing Qt hands it back to the grabber, so
    // every later click on the display would land on the item.
    if (widget_) widget_->releaseMouse();
    const QRect icon = iconScreenRect();
    QPoint at = icon.isEmpty() ? QPoint(0, 0) : icon.bottomLeft() + QPoint(0, 1);
    if (QScreen* screen = QGuiApplication::screenAt(icon.center())) {
        const QRect area = screen->geometry();
        const QSize size = menu->sizeHint();
        at.setX(std::min(at.x(), area.right() - size.width()));
    }
    menu->popup(at);
}

} // namespace vt
