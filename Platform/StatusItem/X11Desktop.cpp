#include "Platform/StatusItem/X11Desktop.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QFile>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vt {
namespace {

xcb_connection_t* connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name) {
    const auto cookie = xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(c, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t selectionOwner(xcb_connection_t* c, const QByteArray& name) {
    const xcb_atom_t a = atom(c, name);
    if (a == XCB_ATOM_NONE) return 0;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr), &free);
    return reply ? reply->owner : 0;
}

// A property's 32-bit values; empty when the window or the property is missing.
std::vector<uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 64), nullptr), &free);
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

bool X11Desktop::isX11() { return connection() != nullptr; }

quint32 X11Desktop::trayManager() {
    auto* c = connection();
    return c ? selectionOwner(c, "_NET_SYSTEM_TRAY_S0") : 0;
}

QString X11Desktop::windowProgram(quint32 window) {
    auto* c = connection();
    if (!c || !window) return {};
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    if (!ext || !ext->present) return {};
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&free)> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr), &free);
    if (!reply) return {};
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
            xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        const uint32_t pid = *xcb_res_client_id_value_value(it.data);
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly)) return {};
        return QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    return {};
}

bool X11Desktop::compositorRunning() {
    auto* c = connection();
    return c && selectionOwner(c, "_NET_WM_CM_S0") != 0;
}

quint32 X11Desktop::rootWindow() {
    auto* c = connection();
    return c ? defaultScreen(c)->root : 0;
}

quint32 X11Desktop::internAtom(const char* name) {
    auto* c = connection();
    return c ? atom(c, QByteArray(name)) : 0;
}

bool X11Desktop::addEventMask(quint32 window, quint32 mask) {
    auto* c = connection();
    if (!c || !window) return false;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &free);
    if (!attrs) return false;
    // Another client's window may end at any moment: the error of a late request is
    // taken here instead of reaching Qt's error log.
    const uint32_t value = attrs->your_event_mask | mask;
    std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
        xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &value)), &free);
    return !error;
}

void X11Desktop::keepAboveAndUnlisted(WId window, bool mapped) {
    auto* c = connection();
    if (!c || !window) return;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[3] = {atom(c, "_NET_WM_STATE_ABOVE"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                  atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (!mapped) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), state, XCB_ATOM_ATOM, 32, 3, wanted);
    } else {
        for (const xcb_atom_t a : wanted) {
            xcb_client_message_event_t ev;
            std::memset(&ev, 0, sizeof ev);
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = xcb_window_t(window);
            ev.type = state;
            ev.data.data32[0] = 1; // _NET_WM_STATE_ADD
            ev.data.data32[1] = a;
            ev.data.data32[3] = 1; // from a normal application
            xcb_send_event(c, 0, defaultScreen(c)->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&ev));
        }
    }
    xcb_flush(c);
}

void X11Desktop::setTakesFocus(WId window, bool takes, quint32 timestamp) {
    auto* c = connection();
    if (!c || !window) return;
    // WM_HINTS: flags (InputHint | StateHint), input, initial state NormalState.
    const uint32_t hints[9] = {1u | 2u, takes ? 1u : 0u, 1u, 0, 0, 0, 0, 0, 0};
    const xcb_atom_t wmHints = atom(c, "WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), wmHints, wmHints, 32, 9, hints);
    if (takes) {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = xcb_window_t(window);
        ev.type = atom(c, "_NET_ACTIVE_WINDOW");
        ev.data.data32[0] = 1; // from a normal application
        ev.data.data32[1] = timestamp;
        xcb_send_event(c, 0, defaultScreen(c)->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
    }
    xcb_flush(c);
}

void X11Desktop::focus(WId window) {
    auto* c = connection();
    if (!c || !window) return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), XCB_CURRENT_TIME);
    xcb_flush(c);
}

bool X11Desktop::isXWayland() {
    auto* c = connection();
    if (!c) return false;
    // XWayland announces itself with its extension from version 23 on; the one before
    // (Debian 12's 22.1, under GNOME 43) only by the names of its outputs, XWAYLAND0 and on.
    const char name[] = "XWAYLAND";
    std::unique_ptr<xcb_query_extension_reply_t, decltype(&free)> reply(
        xcb_query_extension_reply(c, xcb_query_extension(c, uint16_t(sizeof name - 1), name), nullptr), &free);
    if (reply && reply->present) return true;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [](const QScreen* s) { return s->name().startsWith(QLatin1String("XWAYLAND")); });
}

void X11Desktop::unmap(WId window) {
    auto* c = connection();
    if (!c || !window) return;
    xcb_unmap_window(c, xcb_window_t(window));
    xcb_flush(c);
}

void X11Desktop::raise(WId window) {
    auto* c = connection();
    if (!c || !window) return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, xcb_window_t(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}

bool X11Desktop::requestDock(WId window, quint32 manager, QSize size) {
    auto* c = connection();
    if (!c || !manager) return false;
    // The tray sizes its socket from the client's size hints when it docks it, so they
    // must be there before the request.
    uint32_t hints[18] = {};
    hints[0] = 8 | 16 | 32; // PSize, PMinSize, PMaxSize
    hints[3] = hints[5] = hints[7] = uint32_t(size.width());
    hints[4] = hints[6] = hints[8] = uint32_t(size.height());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // XEmbed info: protocol version 0, not mapped: the window is shown (mapped through
    // the tray, which redirects the request) once it is inside.
    const uint32_t info[2] = {0, 0};
    const xcb_atom_t xembedInfo = atom(c, "_XEMBED_INFO");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), xembedInfo, xembedInfo, 32, 2, info);

    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = manager;
    ev.type = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
    ev.data.data32[2] = uint32_t(window);
    xcb_send_event(c, 0, manager, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    return true;
}

bool X11Desktop::isViewable(WId window) {
    auto* c = connection();
    if (!c || !window) return false;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr), &free);
    return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool X11Desktop::isEmbedded(WId window) {
    auto* c = connection();
    if (!c || !window) return false;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window)), nullptr), &free);
    return tree && tree->parent != XCB_WINDOW_NONE && tree->parent != tree->root;
}

QRect X11Desktop::screenRect(WId window) {
    auto* c = connection();
    if (!c || !window) return {};
    const xcb_window_t w = xcb_window_t(window);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geo(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &free);
    if (!geo) return {};
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, defaultScreen(c)->root, 0, 0), nullptr),
        &free);
    if (!at) return {};
    return QRect(at->dst_x, at->dst_y, geo->width, geo->height);
}

QString X11Desktop::windowManagerName() {
    auto* c = connection();
    if (!c) return {};
    const auto check =
        property32(c, defaultScreen(c)->root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_GET_PROPERTY_TYPE_ANY);
    if (check.empty()) return {};
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, check.front(), atom(c, "_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               nullptr),
        &free);
    if (!reply || reply->format != 8) return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

QColor X11Desktop::trayForeground(quint32 manager) {
    auto* c = connection();
    if (!c || !manager) return {};
    // Four colours (foreground, error, warning, success), each as red, green, blue of 16 bits.
    const auto colors = property32(c, manager, atom(c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL);
    if (colors.size() < 3) return {};
    return QColor::fromRgb(int(colors[0] >> 8) & 0xff, int(colors[1] >> 8) & 0xff, int(colors[2] >> 8) & 0xff);
}

bool X11Desktop::trayOffersAlpha(quint32 manager) {
    auto* c = connection();
    if (!c || !manager) return false;
    const auto visual = property32(c, manager, atom(c, "_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID);
    if (visual.empty()) return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(defaultScreen(c)); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == visual.front()) return depths.data->depth == 32;
    return false;
}

void X11Desktop::reserveTopEdge(WId window, int bottom, int left, int right) {
    auto* c = connection();
    if (!c || !window) return;
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), type, XCB_ATOM_ATOM, 32, 1, &dock);
    // left, right, top, bottom, then the start and end of each edge's band.
    uint32_t strut[12] = {};
    strut[2] = uint32_t(std::max(0, bottom + 1));
    strut[8] = uint32_t(std::max(0, left));
    strut[9] = uint32_t(std::max(0, right));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom(c, "_NET_WM_STRUT_PARTIAL"),
                        XCB_ATOM_CARDINAL, 32, 12, strut);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
                        32, 4, strut);
    xcb_flush(c);
}

QSize X11Desktop::parentSize(WId window) {
    auto* c = connection();
    if (!c || !window) return {};
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(window)), nullptr), &free);
    if (!tree || tree->parent == XCB_WINDOW_NONE || tree->parent == tree->root) return {};
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geo(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, tree->parent), nullptr), &free);
    return geo ? QSize(geo->width, geo->height) : QSize();
}

QRect X11Desktop::topLevelRect(WId window) {
    auto* c = connection();
    if (!c || !window) return {};
    xcb_window_t w = xcb_window_t(window);
    for (int depth = 0; depth < 16; ++depth) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr),
                                                                     &free);
        if (!tree) return {};
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) return screenRect(w);
        w = tree->parent;
    }
    return {};
}

QImage X11Desktop::grabScreen(const QRect& rect) {
    auto* c = connection();
    if (!c || rect.isEmpty()) return {};
    const xcb_screen_t* screen = defaultScreen(c);
    if (screen->root_depth != 24 && screen->root_depth != 32) return {};
    std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, qint16(rect.x()), qint16(rect.y()),
                                          quint16(rect.width()), quint16(rect.height()), ~0u),
                            nullptr),
        &free);
    if (!reply) return {};
    const int length = xcb_get_image_data_length(reply.get());
    const qsizetype expected = qsizetype(rect.width()) * rect.height() * 4;
    if (length != expected) return {};
    QImage image(rect.size(), QImage::Format_RGB32);
    std::memcpy(image.bits(), xcb_get_image_data(reply.get()), size_t(expected));
    return image;
}

} // namespace vt
