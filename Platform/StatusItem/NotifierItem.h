#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vt {

// The status item on a panel that speaks only the StatusNotifierItem protocol over the
// session bus: an icon, a tool tip and a menu that the panel draws itself. The panel
// reports clicks, never the pointer's drag, so the menu is the way to everything here.
class NotifierItem : public QObject {
    Q_OBJECT
public:
    explicit NotifierItem(QObject* parent = nullptr);
    ~NotifierItem() override;

    // The panel picks the size it draws from the image and the larger renderings.
    void setImage(const QImage& image, const QList<QImage>& larger = {});
    void setToolTip(const QString& text);
    // The menu the panel shows; its owner fills it when the panel is about to show it.
    QMenu* menu() const { return menu_.get(); }
    // Registers the item with the panel (after its image is set).
    void show();
    // Registers the item with the panel again (the panel may have dropped it).
    void reshow();

signals:
    // A click on the item (the panel's activation).
    void activated();
    void menuAboutToShow(QMenu* menu);

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_;
};

} // namespace vt
