#include "Platform/StatusItem/DesktopEvents.h"

#include "Platform/StatusItem/X11Desktop.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb.h>

namespace vt {

DesktopEvents::DesktopEvents(QObject* parent) : QObject(parent) {
    if (!X11Desktop::isX11()) return;
    managerAtom_ = X11Desktop::internAtom("MANAGER");
    traySelection_ = X11Desktop::internAtom("_NET_SYSTEM_TRAY_S0");
    // A new manager announces itself to the root window's structure listeners.
    X11Desktop::addEventMask(X11Desktop::rootWindow(), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    QCoreApplication::instance()->installNativeEventFilter(this);
    manager_ = X11Desktop::trayManager();
    if (manager_ && !X11Desktop::addEventMask(manager_, XCB_EVENT_MASK_STRUCTURE_NOTIFY)) manager_ = 0;
}

DesktopEvents::~DesktopEvents() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

void DesktopEvents::watchVisibility(quint32 window) {
    watchedWindow_ = window;
    if (window) X11Desktop::addEventMask(window, XCB_EVENT_MASK_VISIBILITY_CHANGE);
}

bool DesktopEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (m->format == 32 && m->type == managerAtom_ && m->data.data32[1] == traySelection_) recheck();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (manager_ && d->window == manager_) recheck();
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        if (watchedWindow_ && v->window == watchedWindow_ && v->state != XCB_VISIBILITY_UNOBSCURED)
            emit obscured(v->window);
        break;
    }
    default: break;
    }
    return false; // Qt still handles every event itself
}

void DesktopEvents::recheck() {
    // Read the owner outside the event filter: the X connection is not to be waited on there.
    if (recheckQueued_) return;
    recheckQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        recheckQueued_ = false;
        quint32 owner = X11Desktop::trayManager();
        // A manager that ended between the read and the subscription counts as none.
        if (owner && !X11Desktop::addEventMask(owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY)) owner = 0;
        if (owner == manager_) return;
        manager_ = owner;
        emit trayManagerChanged(owner);
    });
}

} // namespace vt
