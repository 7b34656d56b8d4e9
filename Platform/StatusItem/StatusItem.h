#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QMenu;

namespace vt {

class StatusItemWidget;

// The program's item in the desktop's panel: an icon, a menu on request and the
// pointer's press, drag and release on it (y grows downwards). With a system-tray
// manager on X11 it docks into the tray through XEmbed; without one it is a small
// frameless always-on-top window at the top right of the primary screen.
class StatusItem : public QObject {
    Q_OBJECT
public:
    static constexpr int itemSize = 22;

    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    // Docks or places the item and shows it; hidden items keep working.
    void setVisible(bool visible);
    bool isVisible() const;
    bool isDocked() const { return docked_; }

    // The image is drawn centred; nullptr-like (null) images show nothing.
    void setImage(const QImage& image);
    QImage image() const { return image_; }
    void setToolTip(const QString& text);

    // Whether the panel behind the item is dark (icons are drawn light on it).
    bool isDarkPanel() const;

    // The icon's rectangle on the screen, empty while it is not shown.
    QRect iconScreenRect() const;
    // Opens the menu under the icon (non-blocking).
    void popupMenu(QMenu* menu);

signals:
    void pressed(QPoint global, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void moved(QPoint global);
    void released(QPoint global);

private:
    friend class StatusItemWidget;
    void place();

    QPointer<StatusItemWidget> widget_;
    QImage image_;
    bool docked_ = false;
    quint32 manager_ = 0;
    bool dockRequested_ = false;
    bool dockPending_ = false; // asked to dock, shown once the tray has taken the window
    bool visible_ = false;
};

} // namespace vt
