#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <optional>

class QMenu;
class QTimer;

namespace vt {

class DesktopEvents;
class NotifierHosts;
class NotifierItem;
class StatusItemWidget;

// The program's item in the desktop's panel: an icon, a menu on request and the
// pointer's press, drag and release on it (y grows downwards). It follows the desktop:
// with a system-tray manager on X11 it docks into the tray through XEmbed (and docks
// again when the tray starts late or restarts); on a panel that speaks only the
// StatusNotifierItem protocol it is an item there (clicks and its menu, no drag);
// without either it is a small frameless keep-above window at the top right of the
// primary screen, keeping the screen's top edge above it free of maximized windows.
//
// Where the host hears the pointer on the item (the standalone item, a tray that embeds
// the window and passes its events on) presses, motion and releases arrive; where it
// reports only clicks (a notifier panel, GNOME Shell's own tray, which clicks the docked
// window for the user at the release) `passesPointer()` is false and a click is all the
// item hears of the pointer.
class StatusItem : public QObject {
    Q_OBJECT
public:
    static constexpr int itemSize = 22;
    // The object name of the item's own window (it is not one of the program's windows).
    static constexpr const char* widgetName = "StatusItem";
    enum class Host { none, tray, notifier, standalone };

    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    // Docks or places the item and shows it; hidden items keep working.
    void setVisible(bool visible);
    bool isVisible() const;
    Host host() const { return host_; }
    bool isDocked() const { return host_ == Host::tray; }
    // Whether the host hands the item the pointer's press and motion (a drag can be made
    // on it); false where only clicks or activations come.
    bool passesPointer() const;
    // The rule behind it, for a host and the window manager's name. A hidden item answers
    // for the host it would have if it were shown.
    static bool passesPointer(Host host, const QString& windowManager);

    // What the desktop offers the item, as the choice of its host reads it.
    struct Desktop {
        bool visible = false;
        bool tray = false;              // a tray manager that has not refused the item
        bool trayIsProxy = false;       // it turns docked windows into notifier items of its own
        bool notifierHost = false;      // a notifier panel has registered
    };
    // The host for it: the tray, where the item hears the pointer or at least its clicks;
    // the notifier panel straight away where the tray only relays to it (a proxy that would
    // turn the docked window into a notifier item anyway); standing alone without either.
    // (A notifier panel is second to any other tray: GNOME's AppIndicator extension opens
    // an item's menu on a click and activates it only on a double click.)
    static Host chooseHost(const Desktop& desktop);
    // Whether a tray owner of this name is a proxy into notifier items (Plasma's).
    static bool isNotifierProxy(const QString& program);
    // Makes a shown item visible again wherever it was lost: docks it again when the
    // tray no longer holds it, maps and raises the standalone item, registers the
    // notifier item anew. Nothing while the item is hidden on purpose.
    void reassert();

    // The image is drawn centred; null images show nothing. A notifier panel, which draws
    // the icon at a size of its own, takes the larger renderings beside it too.
    void setImage(const QImage& image, const QList<QImage>& larger = {});
    // The sizes a notifier panel is given the icon at (beside the item's own).
    static QList<int> panelIconSizes() { return {16, 22, 24, 32, 48, 64}; }
    QImage image() const { return image_; }
    void setToolTip(const QString& text);
    QString toolTip() const { return toolTip_; }

    // The panel behind the item as far as the item can tell: its colour, and whether it is
    // dark (icons are drawn light on it). In a tray, what the screen shows beside the docked
    // item, dark or light by the colour the tray asks its icons to take where it says (for
    // a see-through tray not yet read, black or white by that word); a notifier panel's
    // colour as the screen shows it; GNOME Shell's bar, dark; else the standalone item's
    // own ground, or the program's window colour (a notifier panel elsewhere).
    struct Panel {
        QColor color;
        bool dark = false;
    };
    Panel panel() const;
    // How opaque the host draws the item's icon (GNOME's AppIndicator extension dims them).
    double iconOpacity() const;
    // The rule behind it, for a host and the window manager's name.
    static double iconOpacity(Host host, const QString& windowManager);
    // Whether the desktop is GNOME Shell's (its window manager says so, or the session):
    // a top bar with the clock in its middle and the tray's items at its right end.
    bool isOnGnomeShell() const;

    // The icon's rectangle on the screen, empty while it is not shown. On a notifier panel,
    // which keeps the icon's place to itself: where the panel last activated it, else the
    // end of the panel where its tray sits.
    QRect iconScreenRect() const;
    // The panel's strip on the screen: what the desktop keeps from the windows at one edge
    // of the item's screen (GNOME's top bar where the display server does not say); empty
    // when no edge is kept.
    QRect panelRect() const;
    // The commonest colour of an image (a panel's own, whatever its icons and texts).
    static QColor commonestColor(const QImage& image);
    // Whether the icon sits in the lower half of its screen (a panel at the bottom): a
    // drag then runs upwards and feedback goes above the icon.
    bool isNearBottom() const;
    // Whether the icon sat in the lower half of its screen when it was last shown; none
    // before it has been shown with a known place.
    std::optional<bool> wasNearBottom() const { return wasNearBottom_; }
    // Opens the menu under the icon (above it near the bottom; non-blocking).
    void popupMenu(QMenu* menu);
    // The menu a notifier panel shows for the item; null on the other hosts.
    QMenu* panelMenu() const;

signals:
    void pressed(QPoint global, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void moved(QPoint global);
    void released(QPoint global);
    // A click reported by a notifier panel (no press or release of ours).
    void activated();
    // A notifier panel is about to show the item's menu: fill it now.
    void menuAboutToShow(QMenu* menu);
    void hostChanged(vt::StatusItem::Host host);
    // The item stands on screen in its host now (a tray has taken it, or it stands alone):
    // its place can be read.
    void placed();
    // The panel behind the item changed its colour (from light to dark or back, or another
    // shade): icons are drawn anew.
    void panelShadeChanged();

private:
    friend class StatusItemWidget;
    Desktop readDesktop() const;
    // Moves the item to the host that fits the desktop now (or keeps it where it is).
    void follow();
    void leaveHost();
    // Keeps where the icon is now (top or bottom half) for the time it is hidden.
    void rememberPlace();
    void enterTray(quint32 manager);
    void enterStandalone();
    void enterNotifier();
    // Opens the menu at the icon's place.
    void placeMenu(QMenu* menu);
    // Makes sure the window manager fitted the maximized windows to the standalone item's
    // kept top edge (down to `bottom`).
    void settleTopEdge(int bottom);
    // A notifier panel's colour read from the screen (X11); invalid when it cannot be read.
    QColor readPanelColor() const;

    DesktopEvents* events_ = nullptr;
    NotifierHosts* hosts_ = nullptr;
    QPointer<StatusItemWidget> widget_;
    NotifierItem* notifier_ = nullptr;
    QTimer* dockWait_ = nullptr;
    QImage image_;
    QString toolTip_;
    Host host_ = Host::none;
    Host hostIfShown_ = Host::none; // where the item would go if it were shown now
    quint32 manager_ = 0;        // the tray the item is docked into (or asked to be)
    quint32 refusedManager_ = 0; // a tray that did not take the item: it stands alone
    bool dockPending_ = false;   // asked to dock, shown once the tray has taken the window
    bool visible_ = false;
    qint64 lastRaise_ = 0;
    // Read once the item enters its host (each is a round trip to the X server).
    QString windowManager_;
    QColor trayForeground_;
    QList<QImage> larger_;
    // A notifier panel: its colour as the screen shows it, followed while the item is
    // there, and where it last activated the item.
    QColor notifierPanel_;
    QTimer* panelCheck_ = nullptr;
    QPoint activatedAt_;
    std::optional<bool> wasNearBottom_;
};

} // namespace vt
