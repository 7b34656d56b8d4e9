#include "Platform/StatusItem/StatusItem.h"

#include "Platform/StatusItem/DesktopEvents.h"
#include "Platform/StatusItem/NotifierHosts.h"
#include "Platform/StatusItem/NotifierItem.h"
#include "Platform/StatusItem/X11Desktop.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <memory>

namespace vt {

namespace {
// Whether the desktop is GNOME Shell's (its window manager says so, or the session does).
bool gnomeShellDesktop(const QString& windowManager) {
    if (windowManager == QLatin1String("GNOME Shell")) return true;
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
    return desktops.contains("GNOME");
}

// How long a tray may take to take the window before the item stands alone instead.
constexpr int dockTimeoutMs = 5000;
// How long after the standalone item maps its whole top edge is kept (see settleTopEdge).
constexpr int settleMs = 750;
// How long after the menu shows its window takes the keyboard through XWayland (see popupMenu).
constexpr int menuFocusDelayMs = 250;
} // namespace

class StatusItemWidget : public QWidget {
public:
    StatusItemWidget(StatusItem* owner, Qt::WindowFlags flags, bool seeThrough = false)
        : QWidget(nullptr, flags), owner_(owner), seeThrough_(seeThrough) {
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        // A tray that composites its icons over the panel takes a window with an alpha
        // channel: the icon alone is drawn, the panel shows around it.
        if (seeThrough) setAttribute(Qt::WA_TranslucentBackground, true);
        // The program has no active window while the pointer rests on its item.
        setAttribute(Qt::WA_AlwaysShowToolTips, true);
        setFixedSize(StatusItem::itemSize, StatusItem::itemSize);
        setWindowTitle(QStringLiteral("vellumtape"));
        setObjectName(QLatin1String(StatusItem::widgetName));
        setToolTip(owner->toolTip_);
    }

    // What the tray shows beside the docked item: painted under the icon, the item takes
    // the panel's own look instead of a box of its own.
    std::function<QImage()> readBackdrop;
    // Keeps reading it while the item is docked: a tray that starts empty is a sliver,
    // grows and moves its icons after they are shown, and may not have painted what it
    // grew into yet when the item first looks (unpainted, it shows what lies behind it).
    // A backdrop that stays the same is read less and less often (each read asks the
    // display server for the pixels), down to once in a few seconds; one that changed, and
    // an item shown or resized, are read often again.
    void followBackdrop() {
        if (backdropCheck_) return;
        backdropCheck_ = new QTimer(this);
        connect(backdropCheck_, &QTimer::timeout, this, [this] {
            if (takeBackdrop()) backdropCheck_->setInterval(backdropCheckMs);
            else backdropCheck_->setInterval(std::min(2 * backdropCheck_->interval(), slowBackdropCheckMs));
        });
        backdropCheck_->start(backdropCheckMs);
    }
    // The colour at the middle of what the tray shows behind the item; invalid before it
    // has been read.
    QColor backdropColor() const { return middle(backdrop_); }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        takeBackdrop();
        if (backdropCheck_) backdropCheck_->start(backdropCheckMs);
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        takeBackdrop();
        if (backdropCheck_) backdropCheck_->start(backdropCheckMs);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (seeThrough_) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(rect(), Qt::transparent);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else if (!backdrop_.isNull()) {
            p.drawImage(rect(), backdrop_);
        } else if (owner_->host_ == StatusItem::Host::tray) {
            // A tray that shows nothing of itself beside the socket (GNOME Shell's, whose
            // socket is all the tray offers): the bar's colour as the item takes it, not
            // a box of the program's window colour in the bar.
            p.fillRect(rect(), owner_->panel().color);
        } else {
            p.fillRect(rect(), palette().window());
        }
        const QImage& img = owner_->image_;
        if (img.isNull()) return;
        QSizeF size = img.deviceIndependentSize();
        // A tray that gives the item a smaller socket than it asked for gets the icon smaller.
        if (size.width() > width() || size.height() > height()) size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), img);
    }
public:
    // The X time of the last press on the item (the user's action a menu opens for).
    quint32 pressTime = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        pressTime = quint32(e->timestamp());
        // Keep the pointer after the press, so a drag goes on beyond the panel.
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
    // Whether what the tray shows behind the item changed.
    bool takeBackdrop() {
        if (!readBackdrop || !isVisible()) {
            update();
            return false;
        }
        QImage next = readBackdrop();
        if (next == backdrop_) return false;
        const QColor was = middle(backdrop_);
        backdrop_ = std::move(next);
        if (middle(backdrop_) != was) emit owner_->panelShadeChanged();
        update();
        return true;
    }
    static QColor middle(const QImage& image) {
        return image.isNull() ? QColor() : QColor(image.pixelColor(image.width() / 2, image.height() / 2).rgb());
    }

    StatusItem* owner_;
    bool seeThrough_;
    QImage backdrop_;
    QTimer* backdropCheck_ = nullptr;
    static constexpr int backdropCheckMs = 500;
    static constexpr int slowBackdropCheckMs = 4000;
};

namespace {
// Closes the menu it belongs to when the item's window is pressed while the menu is open,
// so that the press goes on to the item.
class MenuCloser : public QObject {
public:
    explicit MenuCloser(QMenu* menu) : QObject(menu), menu_(menu) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) && menu_ &&
            menu_->isVisible())
            menu_->close();
        return false;
    }

private:
    QPointer<QMenu> menu_;
};
} // namespace

StatusItem::StatusItem(QObject* parent) : QObject(parent) {
    if (X11Desktop::isX11()) {
        events_ = new DesktopEvents(this);
        connect(events_, &DesktopEvents::trayManagerChanged, this, [this] { follow(); });
        connect(events_, &DesktopEvents::obscured, this, [this] {
            // Another window covers the standalone item: on top again (at most a few
            // times a second, should another keep-above window do the same).
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (host_ != Host::standalone || !widget_ || now - lastRaise_ < 250) return;
            lastRaise_ = now;
            widget_->raise();
        });
    }
    // The bus answers later: the item finds its host once it knows of the notifier panels.
    hosts_ = new NotifierHosts(this);
    connect(hosts_, &NotifierHosts::answered, this, [this] { follow(); });
}

StatusItem::~StatusItem() { leaveHost(); }

bool StatusItem::passesPointer(Host host, const QString& windowManager) {
    switch (host) {
    case Host::none:
    case Host::standalone: return true;
    // GNOME Shell draws the docked window into its bar itself and, on a click there,
    // sends the window a press and a release at once: no motion ever reaches it.
    case Host::tray: return windowManager != QLatin1String("GNOME Shell");
    case Host::notifier: return false;
    }
    return true;
}

bool StatusItem::passesPointer() const {
    return passesPointer(host_ == Host::none ? hostIfShown_ : host_, windowManager_);
}

bool StatusItem::isNotifierProxy(const QString& program) {
    // Plasma's tray speaks only the notifier protocol; this proxy holds the XEmbed tray's
    // selection and redraws each docked window as a notifier item (and drops a window that
    // unmaps itself, as docking does here).
    return program == QLatin1String("xembedsniproxy");
}

StatusItem::Host StatusItem::chooseHost(const Desktop& d) {
    if (!d.visible) return Host::none;
    if (d.tray && !(d.notifierHost && d.trayIsProxy)) return Host::tray;
    if (d.notifierHost) return Host::notifier;
    return Host::standalone;
}

StatusItem::Desktop StatusItem::readDesktop() const {
    Desktop d;
    d.visible = visible_;
    const quint32 manager = events_ ? events_->trayManager() : 0;
    d.tray = manager && manager != refusedManager_;
    d.notifierHost = hosts_->isAvailable();
    if (d.tray && d.notifierHost) d.trayIsProxy = isNotifierProxy(X11Desktop::windowProgram(manager));
    return d;
}

void StatusItem::follow() {
    // Not before the bus told of the notifier panels (the first answer follows again).
    if (!hosts_->isKnown()) return;
    Desktop desktop = readDesktop();
    const Host next = chooseHost(desktop);
    const quint32 manager = events_ ? events_->trayManager() : 0;
    desktop.visible = true;
    const Host ifShown = chooseHost(desktop);
    const bool otherIfShown = ifShown != hostIfShown_;
    hostIfShown_ = ifShown;
    if (next == host_ && (next != Host::tray || manager == manager_)) {
        // A hidden item tells of the host it would have: its gesture's texts follow it.
        if (next == Host::none && otherIfShown) {
            windowManager_ = X11Desktop::windowManagerName();
            emit hostChanged(host_);
        }
        return;
    }
    static const char* const names[] = {"없음", "트레이", "알림 패널", "따로 뜬 창"};
    DebugLog::shared().record(QStringLiteral("상태 아이콘 자리: %1 → %2")
                                  .arg(QString::fromUtf8(names[int(host_)]), QString::fromUtf8(names[int(next)])));
    leaveHost();
    windowManager_ = X11Desktop::windowManagerName();
    trayForeground_ = next == Host::tray ? X11Desktop::trayForeground(manager) : QColor();
    switch (next) {
    case Host::none: break;
    case Host::tray: enterTray(manager); break;
    case Host::notifier: enterNotifier(); break;
    case Host::standalone: enterStandalone(); break;
    }
    emit hostChanged(host_);
}

void StatusItem::rememberPlace() {
    if (!iconScreenRect().isEmpty()) wasNearBottom_ = isNearBottom();
}

void StatusItem::leaveHost() {
    rememberPlace();
    delete panelCheck_;
    panelCheck_ = nullptr;
    notifierPanel_ = QColor();
    activatedAt_ = QPoint();
    if (dockWait_) {
        dockWait_->deleteLater();
        dockWait_ = nullptr;
    }
    dockPending_ = false;
    // A docked window whose tray ended is back on the root window: it goes with the host.
    delete widget_.data();
    delete notifier_;
    notifier_ = nullptr;
    manager_ = 0;
    host_ = Host::none;
}

void StatusItem::enterTray(quint32 manager) {
    host_ = Host::tray;
    manager_ = manager;
    widget_ = new StatusItemWidget(this, Qt::Window | Qt::FramelessWindowHint, X11Desktop::trayOffersAlpha(manager));
    // At the socket's corner: a window not placed by the program is put inside the
    // desktop's free area (below a top bar), which inside the socket is out of sight.
    widget_->move(0, 0);
    // The window goes to the tray unmapped and is shown once it is inside: a window
    // mapped before the tray takes it is unmapped by the move, and a GTK tray (trayer)
    // may then keep its socket at 1 pixel wide for good.
    if (!X11Desktop::requestDock(widget_->winId(), manager, QSize(itemSize, itemSize))) {
        refusedManager_ = manager;
        QTimer::singleShot(0, this, [this] { follow(); });
        return;
    }
    dockPending_ = true;
    dockWait_ = new QTimer(this);
    auto* wait = dockWait_;
    QElapsedTimer waited;
    waited.start();
    auto taken = std::make_shared<bool>(false);
    connect(wait, &QTimer::timeout, this, [this, wait, waited, taken] {
        if (wait != dockWait_ || !widget_) return;
        const WId window = widget_->winId();
        const bool embedded = X11Desktop::isEmbedded(window);
        if (*taken && !embedded) {
            // The tray took the window and put it back on the root window: its word that
            // it does not keep it (a proxy drops a window that unmaps). Elsewhere at once.
            refusedManager_ = manager_;
            follow();
            return;
        }
        *taken = *taken || embedded;
        if (embedded) {
            // A tray that maps the window itself (a fresh GTK tray does, whatever the
            // window asked) would have Qt show a mapped window, which it refuses to set
            // states on: unmapped first, shown once the unmapping has come back.
            if (X11Desktop::isViewable(window)) {
                X11Desktop::unmap(window);
                return;
            }
            dockWait_ = nullptr;
            wait->deleteLater();
            dockPending_ = false;
            // The socket's size is the tray's to give (GNOME Shell's is 16 high).
            if (const QSize socket = X11Desktop::parentSize(window);
                socket.width() >= 12 && socket.height() >= 12 && socket != widget_->size())
                widget_->setFixedSize(socket.boundedTo(QSize(itemSize, itemSize)));
            widget_->readBackdrop = [window] {
                // A column beside the item inside the tray's window is the panel's (a tray
                // keeps its sockets side by side): stretched under the icon, it stands for
                // the panel behind it, whatever its colour or tint. Never one outside the
                // tray: an empty tray is a sliver, and what lies beyond it is not the panel.
                const QRect at = X11Desktop::screenRect(window), tray = X11Desktop::topLevelRect(window);
                if (at.isEmpty() || tray.isEmpty() || !X11Desktop::isViewable(window)) return QImage();
                if (at.left() - 1 >= tray.left())
                    return X11Desktop::grabScreen(QRect(at.left() - 1, at.top(), 1, at.height()));
                if (at.right() + 1 <= tray.right())
                    return X11Desktop::grabScreen(QRect(at.right() + 1, at.top(), 1, at.height()));
                if (at.top() - 1 >= tray.top()) return X11Desktop::grabScreen(QRect(at.left(), at.top() - 1, at.width(), 1));
                if (at.bottom() + 1 <= tray.bottom())
                    return X11Desktop::grabScreen(QRect(at.left(), at.bottom() + 1, at.width(), 1));
                return QImage();
            };
            widget_->followBackdrop();
            widget_->show();
            emit placed();
            return;
        }
        if (waited.elapsed() < dockTimeoutMs) return;
        // A tray that never takes the window (gone meanwhile, or refusing): stand alone.
        refusedManager_ = manager_;
        follow();
    });
    wait->start(20);
}

void StatusItem::enterStandalone() {
    host_ = Host::standalone;
    widget_ = new StatusItemWidget(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                             Qt::WindowDoesNotAcceptFocus);
    QRect place;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Below a panel at the top of the screen (what the desktop leaves to windows).
        const QRect area = screen->geometry();
        const int top = std::max(area.top(), screen->availableGeometry().top());
        place = QRect(area.right() - itemSize - 8 + 1, top + 1, itemSize, itemSize);
        widget_->move(place.topLeft());
    }
    // Above the other windows and off the taskbar and pager: asked while the window is
    // not mapped yet, so the window manager reads it when it maps the window. A dock that
    // keeps the top edge down to its lower edge, across the whole screen: maximized windows
    // and their title bar buttons stay below it instead of under it and keep their width
    // (a strip as narrow as the item is read by some window managers, GNOME's among them,
    // as a cut of the whole height at the right).
    X11Desktop::keepAboveAndUnlisted(widget_->winId(), false);
    if (!place.isEmpty())
        if (QScreen* screen = QGuiApplication::primaryScreen())
            X11Desktop::reserveTopEdge(widget_->winId(), place.bottom() - 1, screen->geometry().left(),
                                       screen->geometry().right());
    widget_->show();
    if (!place.isEmpty()) settleTopEdge(place.bottom());
    if (events_) events_->watchVisibility(quint32(widget_->winId()));
    emit placed();
}

void StatusItem::settleTopEdge(int bottom) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !widget_ || !X11Desktop::isX11()) return;
    // The window manager fits the maximized windows to the kept edge as it maps the item,
    // but a window it asks to take a new size while that window is still answering an
    // earlier request (GNOME's, as the window that showed the item closes and another gets
    // the focus) may keep its old size. The item maps keeping a pixel less; the whole edge
    // follows once that moment has passed, and each maximized window is fitted anew then.
    const QRect all = screen->geometry();
    const WId window = widget_->winId();
    QTimer::singleShot(settleMs, widget_, [window, bottom, all] {
        X11Desktop::reserveTopEdge(window, bottom, all.left(), all.right());
    });
}

void StatusItem::enterNotifier() {
    host_ = Host::notifier;
    notifier_ = new NotifierItem(this);
    notifier_->setImage(image_, larger_);
    notifier_->setToolTip(toolTip_);
    connect(notifier_, &NotifierItem::activated, this, [this] {
        // The pointer is where the panel was clicked: the item is there.
        // (Not through XWayland, which knows the pointer only over its own windows.)
        if (X11Desktop::isX11() && !gnomeShellDesktop(windowManager_)) activatedAt_ = QCursor::pos();
        emit activated();
    });
    // The panel's colour is the screen's to tell: the program's own colours need not be the
    // panel's (a Qt 6 program on Plasma keeps its light palette on Breeze Dark).
    notifierPanel_ = readPanelColor();
    if (notifierPanel_.isValid()) {
        panelCheck_ = new QTimer(this);
        connect(panelCheck_, &QTimer::timeout, this, [this] {
            const QColor now = readPanelColor();
            if (!now.isValid() || now == notifierPanel_) return;
            notifierPanel_ = now;
            emit panelShadeChanged();
        });
        panelCheck_->start(2000);
    }
    connect(notifier_, &NotifierItem::menuAboutToShow, this, &StatusItem::menuAboutToShow);
    emit menuAboutToShow(notifier_->menu()); // a panel may read the menu before it asks to show it
    notifier_->show();
}

void StatusItem::setVisible(bool visible) {
    if (visible == visible_ && host_ != Host::none) return;
    if (!visible) rememberPlace();
    visible_ = visible;
    follow();
}

bool StatusItem::isVisible() const {
    if (!visible_) return false;
    if (host_ == Host::notifier) return notifier_ != nullptr;
    return widget_ && widget_->isVisible();
}

void StatusItem::reassert() {
    if (!visible_) return;
    refusedManager_ = 0; // a tray may take it now
    switch (host_) {
    case Host::none: follow(); break;
    case Host::tray:
        if (dockPending_) break;
        if (!widget_ || !X11Desktop::isEmbedded(widget_->winId()) || !X11Desktop::isViewable(widget_->winId())) {
            leaveHost();
            follow();
        }
        break;
    case Host::standalone:
        if (!widget_) {
            leaveHost();
            follow();
            break;
        }
        if (!X11Desktop::isViewable(widget_->winId())) {
            // Unmapped behind Qt's back: map it again, with its states, as a new window is.
            widget_->hide();
            X11Desktop::keepAboveAndUnlisted(widget_->winId(), false);
            widget_->show();
        } else {
            X11Desktop::keepAboveAndUnlisted(widget_->winId(), true);
        }
        widget_->raise();
        break;
    case Host::notifier:
        if (notifier_) notifier_->reshow();
        break;
    }
}

void StatusItem::setImage(const QImage& image, const QList<QImage>& larger) {
    image_ = image;
    larger_ = larger;
    if (widget_) widget_->update();
    if (notifier_) notifier_->setImage(image, larger);
}

void StatusItem::setToolTip(const QString& text) {
    toolTip_ = text;
    if (widget_) widget_->setToolTip(text);
    if (notifier_) notifier_->setToolTip(text);
}

StatusItem::Panel StatusItem::panel() const {
    if (host_ == Host::tray) {
        const QColor behind = widget_ ? widget_->backdropColor() : QColor();
        // The tray's own word on dark or light first: the colour it wants its icons in is
        // light on a dark bar.
        if (trayForeground_.isValid()) {
            const bool dark = trayForeground_.lightnessF() >= 0.5;
            return {behind.isValid() ? behind : QColor(dark ? Qt::black : Qt::white), dark};
        }
        if (behind.isValid()) return {behind, behind.lightnessF() < 0.5};
    }
    if (host_ == Host::notifier && notifierPanel_.isValid()) return {notifierPanel_, notifierPanel_.lightnessF() < 0.5};
    // GNOME Shell's top bar is dark whatever the program's colours (its default theme paints
    // it black); a notifier panel whose colour cannot be read is taken to follow the program's.
    if (host_ != Host::standalone && gnomeShellDesktop(windowManager_)) return {QColor(Qt::black), true};
    const QColor ground = widget_ ? widget_->palette().window().color() : QGuiApplication::palette().window().color();
    return {ground, ground.lightnessF() < 0.5};
}

bool StatusItem::isOnGnomeShell() const { return gnomeShellDesktop(windowManager_); }

double StatusItem::iconOpacity() const {
    return iconOpacity(host_, windowManager_);
}

double StatusItem::iconOpacity(Host host, const QString& windowManager) {
    // On GNOME Shell both the notifier items and the tray are the AppIndicator extension's,
    // which draws every icon at its "icon-opacity", 240 of 255 unless the user changed it
    // (over the bar, the whole docked window as well).
    const bool extension = host == Host::notifier || host == Host::tray;
    return extension && gnomeShellDesktop(windowManager) ? 240.0 / 255.0 : 1.0;
}

QColor StatusItem::commonestColor(const QImage& image) {
    if (image.isNull()) return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int most = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int n = ++counts[line[x] | 0xff000000u];
            if (n > most) {
                most = n;
                best = line[x] | 0xff000000u;
            }
        }
    }
    return QColor::fromRgb(best);
}

QRect StatusItem::panelRect() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect all = screen->geometry(), free = screen->availableGeometry();
    if (free.bottom() < all.bottom()) return QRect(all.left(), free.bottom() + 1, all.width(), all.bottom() - free.bottom());
    if (free.top() > all.top()) return QRect(all.left(), all.top(), all.width(), free.top() - all.top());
    if (free.right() < all.right()) return QRect(free.right() + 1, all.top(), all.right() - free.right(), all.height());
    if (free.left() > all.left()) return QRect(all.left(), all.top(), free.left() - all.left(), all.height());
    // A display server that keeps the work area to itself: GNOME's bar is at the top.
    if (gnomeShellDesktop(windowManager_)) return QRect(all.left(), all.top(), all.width(), 32);
    return {};
}

QColor StatusItem::readPanelColor() const {
    // XWayland's root window does not show what GNOME Shell composites.
    if (!X11Desktop::isX11() || gnomeShellDesktop(windowManager_)) return {};
    const QRect panel = panelRect();
    if (panel.isEmpty()) return {};
    // The end where the tray sits, the panel's own colour the commonest there.
    const bool across = panel.width() >= panel.height();
    const QRect end = across ? QRect(panel.right() + 1 - std::min(panel.width(), 400), panel.top(),
                                     std::min(panel.width(), 400), panel.height())
                             : QRect(panel.left(), panel.bottom() + 1 - std::min(panel.height(), 400), panel.width(),
                                     std::min(panel.height(), 400));
    return commonestColor(X11Desktop::grabScreen(end));
}

QRect StatusItem::iconScreenRect() const {
    if (host_ == Host::notifier && visible_ && notifier_) {
        const QRect panel = panelRect();
        if (panel.isEmpty()) return {};
        const bool across = panel.width() >= panel.height();
        QPoint at = !activatedAt_.isNull() && panel.adjusted(-itemSize, -itemSize, itemSize, itemSize).contains(activatedAt_)
                        ? activatedAt_
                        : across ? QPoint(panel.right() - 4 * itemSize, panel.center().y())
                                 : QPoint(panel.center().x(), panel.bottom() - 4 * itemSize);
        // Within the panel's strip, the item's size.
        QRect icon(0, 0, itemSize, itemSize);
        icon.moveCenter(at);
        if (across) icon.moveTop(panel.top() + std::max(0, (panel.height() - itemSize) / 2));
        else icon.moveLeft(panel.left() + std::max(0, (panel.width() - itemSize) / 2));
        return icon;
    }
    if (!isVisible() || !widget_) return {};
    if (X11Desktop::isX11()) {
        const QRect r = X11Desktop::screenRect(widget_->winId());
        // A panel that draws the docked window itself may keep it off the screen: its
        // place there says nothing of where the icon shows.
        if (!r.isEmpty()) return QGuiApplication::screenAt(r.center()) ? r : QRect();
    }
    return QRect(widget_->mapToGlobal(QPoint(0, 0)), widget_->size());
}

bool StatusItem::isNearBottom() const {
    const QRect icon = iconScreenRect();
    if (icon.isEmpty()) return false;
    QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen && icon.center().y() > screen->geometry().center().y();
}

QMenu* StatusItem::panelMenu() const { return notifier_ ? notifier_->menu() : nullptr; }

void StatusItem::popupMenu(QMenu* menu) {
    // A press that opens the menu at once (Ctrl, or a click ending) must not keep the
    // pointer: the menu takes it, and on closing Qt hands it back to the grabber, so
    // every later click on the display would land on the item.
    if (widget_) widget_->releaseMouse();
    // A tray that hands the clicks on the item to the item's window itself, whatever holds
    // the pointer (GNOME Shell's sends them to the docked window), brings the item a click
    // while the menu is open: that click closes the menu first and then is the item's, as
    // if the menu had gone before it, instead of being spent on closing the menu.
    if (widget_ && widget_->windowHandle()) {
        auto* closer = new MenuCloser(menu);
        widget_->windowHandle()->installEventFilter(closer);
    }
    // Through XWayland the menu's grabs reach only as far as the X server does: it hears
    // the keyboard only while a window of its own has the focus, and no click on another
    // program's window. The standalone item takes the focus for the time the menu is open
    // (as the click's own action, so the shell grants it), Escape reaches the menu, and a
    // click elsewhere, which takes the focus away from the program, closes it.
    if (host_ == Host::standalone && widget_ && X11Desktop::isXWayland()) {
        const WId window = widget_->winId();
        X11Desktop::setTakesFocus(window, true, widget_->pressTime);
        QPointer<QWidget> item(widget_.data());
        connect(menu, &QMenu::aboutToHide, this, [item, window] {
            if (item) X11Desktop::setTakesFocus(window, false, 0);
        }, Qt::SingleShotConnection);
    }
    // Where the display server keeps the clicks elsewhere from the menu (XWayland, Wayland)
    // it closes when the program loses the focus it had while the menu was open: the user
    // went on elsewhere.
    if (!X11Desktop::isXWayland() && QGuiApplication::platformName() != QLatin1String("wayland")) {
        placeMenu(menu);
        return;
    }
    // The menu's own window takes the keyboard once it is shown: GNOME's window manager
    // gives the item no focus (a window of the dock type, or one docked in the shell's
    // tray), and without it the menu hears neither Escape nor, the program never having had
    // the focus, that the user went on elsewhere. Not at once: the window manager answers
    // the click that opened the menu by setting the focus itself a moment later.
    if (X11Desktop::isXWayland())
        connect(menu, &QMenu::aboutToShow, menu, [menu] {
            QTimer::singleShot(menuFocusDelayMs, menu, [menu] {
                if (menu->isVisible()) X11Desktop::focus(menu->winId());
            });
        }, Qt::SingleShotConnection);
    auto wasActive = std::make_shared<bool>(QGuiApplication::applicationState() == Qt::ApplicationActive);
    QPointer<QMenu> open(menu);
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = connect(qGuiApp, &QGuiApplication::applicationStateChanged, menu, [open, wasActive, watch](Qt::ApplicationState state) {
        if (!open || !open->isVisible()) {
            QObject::disconnect(*watch);
            return;
        }
        if (state == Qt::ApplicationActive) *wasActive = true;
        else if (*wasActive) open->close();
    });
    placeMenu(menu);
}

void StatusItem::placeMenu(QMenu* menu) {
    const QRect icon = iconScreenRect();
    if (icon.isEmpty()) {
        menu->popup(QCursor::pos());
        return;
    }
    const QSize size = menu->sizeHint();
    QPoint at = isNearBottom() ? QPoint(icon.left(), icon.top() - 1 - size.height()) : icon.bottomLeft() + QPoint(0, 1);
    if (QScreen* screen = QGuiApplication::screenAt(icon.center())) {
        const QRect area = screen->geometry();
        at.setX(std::min(at.x(), area.right() - size.width()));
        at.setY(std::max(at.y(), area.top()));
    }
    menu->popup(at);
}

} // namespace vt
