#include "Platform/System/WindowActivation.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vt {
namespace {

// A token is good for a short while: the desktop forgets it too.
constexpr qint64 tokenLifetimeMs = 30000;

struct Offered {
    QByteArray token;
    QElapsedTimer since;
};

Offered& offered() {
    static Offered o;
    return o;
}

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// On X11 the window manager matches the window's startup id with the launch it knows
// (GNOME's shell activates a mapped window whose _NET_STARTUP_ID changes to one of its
// launches, with the time of the user's action), and the launch's feedback ends.
void activateOnX11(xcb_connection_t* c, WId window, const QByteArray& token) {
    const xcb_atom_t startupId = atom(c, "_NET_STARTUP_ID"), utf8 = atom(c, "UTF8_STRING");
    if (startupId == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), startupId, utf8, 8, uint32_t(token.size()),
                        token.constData());
    // "remove: ID=…", sent to the root window in pieces of 20 bytes.
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN"), more = atom(c, "_NET_STARTUP_INFO");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QByteArray message = "remove: ID=\"" + QByteArray(token).replace('\\', "\\\\").replace('"', "\\\"") + '"';
    message.append('\0');
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 8;
        e.window = xcb_window_t(window);
        e.type = at == 0 ? begin : more;
        std::copy_n(message.constData() + at, std::min<qsizetype>(20, message.size() - at), e.data.data8);
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&e));
    }
    xcb_flush(c);
}

// Asks the window manager to activate a mapped window as a pager does: the request is the
// user's own (the menu's entry, a hot key, a desktop shortcut that ran the program again),
// and a request from the application itself, which the window manager weighs against the
// last input the user gave another window, is turned down (GNOME 43's shortcut daemon hands
// the commands it runs no activation token, so the desktop shortcut has none to pass on).
void activateAsPager(xcb_connection_t* c, WId window) {
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE) return;
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(window);
    e.type = active;
    e.data.data32[0] = 2; // from a pager: the user's direct action
    e.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    xcb_flush(c);
}

} // namespace

QByteArray WindowActivation::launchToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (isToken(token)) return token;
    }
    return {};
}

bool WindowActivation::isToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > 512) return false;
    return std::all_of(token.cbegin(), token.cend(), [](char ch) { return ch > ' ' && ch < 127; });
}

void WindowActivation::offerToken(const QByteArray& token) {
    if (token.isEmpty()) offered().token.clear();
    if (!isToken(token)) return;
    offered().token = token;
    offered().since.start();
}

QByteArray WindowActivation::offeredToken() {
    const Offered& o = offered();
    return o.since.isValid() && o.since.elapsed() < tokenLifetimeMs ? o.token : QByteArray();
}

void WindowActivation::activate(QWidget* window) {
    if (!window) return;
    const QByteArray token = offeredToken();
    offered().token.clear();
    const bool wasVisible = window->isVisible();
    window->show();
    window->raise();
    if (!token.isEmpty()) {
        if (QGuiApplication::platformName() == QLatin1String("wayland")) {
            // Qt's Wayland plugin activates the window with the token it finds here.
            qputenv("XDG_ACTIVATION_TOKEN", token);
        } else if (xcb_connection_t* c = x11Connection()) {
            activateOnX11(c, window->winId(), token);
        }
        DebugLog::shared().record(QStringLiteral("창 활성화: 실행 토큰과 함께"));
    }
    window->activateWindow();
    // A window already on the screen behind another: forward at the user's word.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && wasVisible)
        if (xcb_connection_t* c = x11Connection()) activateAsPager(c, window->winId());
}

} // namespace vt
