/*
 * Wraps a QSystemTrayIcon and the menu it shows, and passes their events on as this object's own
 * signals. The menu starts empty, and menuAboutToShow is the moment to fill it.
 */
#include "Platform/StatusItem/NotifierItem.h"

#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vt {

NotifierItem::NotifierItem(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), tray_(new QSystemTrayIcon(this)) {
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { emit menuAboutToShow(menu_.get()); });
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit activated();
    });
}

// The tray icon only borrows the menu, so it is deleted here, while menu_ still lives. Left to its
// QObject parent, it would outlive the menu, since members are destroyed before the base class
// deletes its children.
NotifierItem::~NotifierItem() {
    tray_->hide();
    delete tray_;
}

void NotifierItem::setImage(const QImage& image, const QList<QImage>& larger) {
    if (image.isNull()) {
        tray_->setIcon(QIcon());
        return;
    }
    // Each size drawn for itself: a panel that scales one small image up blurs thin strokes.
    QIcon icon(QPixmap::fromImage(image));
    for (const QImage& other : larger)
        if (!other.isNull()) icon.addPixmap(QPixmap::fromImage(other));
    tray_->setIcon(icon);
}

void NotifierItem::setToolTip(const QString& text) { tray_->setToolTip(text); }

void NotifierItem::show() { tray_->show(); }

void NotifierItem::reshow() {
    tray_->hide();
    tray_->show();
}

} // namespace vt
