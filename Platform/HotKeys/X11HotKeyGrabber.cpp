/*
 * Claims global shortcuts as key grabs on the X root window and reports each one when its key is
 * let go. grab turns a shortcut into a keycode and modifier bits and records it in grabs_;
 * readEvents matches key presses against that list, keeps the match in pressed_ and queues
 * onReleased when the key comes up. readEvents runs from the socket notifier and from zero timers,
 * because waiting for a reply can move events into xcb's queue. The constructor finds the NumLock
 * bit first, since both grabbing and matching depend on it.
 */
#include "Platform/HotKeys/X11HotKeyGrabber.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace vt {
namespace {

constexpr std::uint32_t XK_Num_Lock = 0xff7f;

struct KeysymEntry {
    int key;
    std::uint32_t sym;
};
constexpr KeysymEntry specialKeys[] = {
    {Qt::Key_Space, 0x20},      {Qt::Key_Return, 0xff0d}, {Qt::Key_Enter, 0xff8d},    {Qt::Key_Tab, 0xff09},
    {Qt::Key_Escape, 0xff1b},   {Qt::Key_Backspace, 0xff08}, {Qt::Key_Delete, 0xffff}, {Qt::Key_Insert, 0xff63},
    {Qt::Key_Home, 0xff50},     {Qt::Key_End, 0xff57},    {Qt::Key_PageUp, 0xff55},   {Qt::Key_PageDown, 0xff56},
    {Qt::Key_Left, 0xff51},     {Qt::Key_Up, 0xff52},     {Qt::Key_Right, 0xff53},    {Qt::Key_Down, 0xff54},
    {Qt::Key_Print, 0xff61},    {Qt::Key_Pause, 0xff13},
};

} // namespace

// Maps a Qt key to an X keysym, or 0 when there is none.
std::uint32_t X11HotKeyGrabber::keysym(int key) {
    // Letters map to lower case, the keysym of the unshifted level: Key_C becomes 0x63.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::uint32_t('a' + (key - Qt::Key_A));
    if (key > 0x20 && key < 0x7f) return std::uint32_t(key);
    // Function keysyms are consecutive, so F5 is 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return 0xffbe + std::uint32_t(key - Qt::Key_F1);
    for (const KeysymEntry& e : specialKeys)
        if (e.key == key) return e.sym;
    return 0;
}

std::shared_ptr<X11HotKeyGrabber> X11HotKeyGrabber::connect(const QByteArray& display) {
    int screen = 0;
    // A null name makes xcb use the DISPLAY environment variable.
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    // xcb_connect reports failure through a connection object in an error state, which still has
    // to be released with xcb_disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    return std::shared_ptr<X11HotKeyGrabber>(new X11HotKeyGrabber(c, screen));
}

X11HotKeyGrabber::X11HotKeyGrabber(xcb_connection_t* connection, int screen) : connection_(connection) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;

    // Which modifier bit NumLock sets (Mod2 on most layouts).
    numLockMask_ = XCB_MOD_MASK_2;
    if (const auto numLock = keycodeForKeysym(XK_Num_Lock)) {
        // Without this reply, or without a NumLock key, the mask stays at Mod2.
        if (auto* mods = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr)) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
            // The keycodes lie in eight rows, one per modifier bit. With four keycodes per row, a
            // match at index 17 is in row 4, which gives the mask 1 << 4 = 0x10.
            for (int m = 0; m < 8; ++m)
                for (int k = 0; k < mods->keycodes_per_modifier; ++k)
                    if (codes[m * mods->keycodes_per_modifier + k] == *numLock) numLockMask_ = std::uint16_t(1u << m);
            std::free(mods);
        }
    }

    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, &X11HotKeyGrabber::readEvents);
}

X11HotKeyGrabber::~X11HotKeyGrabber() {
    // The notifier goes before the connection, because xcb_disconnect closes the descriptor it
    // watches. Left to its parent, it would be deleted only after this body.
    delete notifier_;
    xcb_disconnect(connection_);
}

std::optional<std::uint8_t> X11HotKeyGrabber::keycodeFor(int qtKey) const {
    const std::uint32_t sym = keysym(qtKey);
    // 0 also fills the empty slots of the keyboard mapping, so searching for it would find an
    // unrelated key.
    if (!sym) return std::nullopt;
    return keycodeForKeysym(sym);
}

// Searches the server's current keyboard mapping, fetched anew on each call, and returns the first
// keycode that carries `sym`. Empty when the reply fails or no key has it.
std::optional<std::uint8_t> X11HotKeyGrabber::keycodeForKeysym(std::uint32_t sym) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, std::uint8_t(count)), nullptr);
    if (!reply) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    std::optional<std::uint8_t> found;
    // The unshifted level first, then any level.
    for (int pass = 0; pass < 2 && !found; ++pass)
        for (int k = 0; k < count && !found; ++k)
            for (int l = 0; l < (pass == 0 ? std::min(per, 1) : per); ++l)
                if (syms[k * per + l] == sym) {
                    // Row 0 of the table belongs to min_keycode: with a minimum of 8, row 30 is
                    // keycode 38.
                    found = std::uint8_t(setup->min_keycode + k);
                    break;
                }
    std::free(reply);
    return found;
}

// Alt is taken as Mod1 and Meta as Mod4. Ctrl+Alt, for example, gives 0x04 | 0x08 = 0x0c.
std::uint16_t X11HotKeyGrabber::modifierMask(Qt::KeyboardModifiers m) const {
    std::uint16_t mask = 0;
    if (m & Qt::ControlModifier) mask |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier) mask |= XCB_MOD_MASK_1;
    if (m & Qt::ShiftModifier) mask |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::MetaModifier) mask |= XCB_MOD_MASK_4;
    return mask;
}

// X matches a grab's modifiers exactly, so a shortcut needs one grab for each state of CapsLock
// and NumLock. With NumLock on Mod2, 0x0c is grabbed as 0x0c, 0x0e, 0x1c and 0x1e.
QList<std::uint16_t> X11HotKeyGrabber::lockVariants() const {
    return {0, XCB_MOD_MASK_LOCK, numLockMask_, std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask_)};
}

// All or nothing: either every lock variant is grabbed and the shortcut recorded, or none stays
// and false is returned.
bool X11HotKeyGrabber::grab(const Shortcut& shortcut) {
    const auto keycode = keycodeFor(shortcut.key);
    if (!keycode) {
        DebugLog::shared().record(QStringLiteral("단축키 키를 자판에서 찾지 못함: ") + shortcut.text());
        return false;
    }
    const std::uint16_t mods = modifierMask(shortcut.modifiers);
    QList<std::uint16_t> claimed;
    bool refused = false;
    for (std::uint16_t variant : lockVariants()) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 1, root_, std::uint16_t(mods | variant),
                                                              *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer to this one grab. An error here usually means that another
        // client already holds the combination.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            refused = true;
            break;
        }
        claimed << variant;
    }
    if (refused) {
        // Gives back only the variants claimed before the refusal, so the shortcut does not work
        // in some lock states and fail in others.
        for (std::uint16_t variant : claimed) xcb_ungrab_key(connection_, *keycode, root_, std::uint16_t(mods | variant));
        xcb_flush(connection_);
    } else {
        grabs_.append({shortcut, *keycode, mods});
    }
    // A reply read above may have queued key events without waking the notifier.
    QTimer::singleShot(0, this, &X11HotKeyGrabber::readEvents);
    return !refused;
}

void X11HotKeyGrabber::ungrab(const Shortcut& shortcut) {
    // Runs backwards so that removeAt does not shift entries still to be visited; a shortcut
    // grabbed twice loses both entries.
    for (qsizetype i = grabs_.size() - 1; i >= 0; --i) {
        if (!(grabs_[i].shortcut == shortcut)) continue;
        for (std::uint16_t variant : lockVariants())
            xcb_ungrab_key(connection_, grabs_[i].keycode, root_, std::uint16_t(grabs_[i].modifiers | variant));
        grabs_.removeAt(i);
    }
    // If the key is still down, its coming release must no longer be reported.
    if (pressed_ && pressed_->shortcut == shortcut) pressed_.reset();
    // Waits until the server has handled the ungrabs: requests of different clients are
    // not ordered, so without the round trip another program taking the shortcut right
    // after could still find it held.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    QTimer::singleShot(0, this, &X11HotKeyGrabber::readEvents);
}

void X11HotKeyGrabber::readEvents() {
    // The descriptor of a broken connection can stay readable, which would wake the notifier again
    // and again.
    if (xcb_connection_has_error(connection_)) {
        notifier_->setEnabled(false);
        return;
    }
    const std::uint16_t ignored = std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask_);
    const auto notePress = [&](const xcb_key_press_event_t* key) {
        // Drops the lock bits and, with 0xff, the mouse button bits above the eight modifiers.
        // Ctrl+Alt with NumLock on arrives as 0x1c and is compared as 0x0c.
        const std::uint16_t state = key->state & ~ignored & 0xff;
        for (const Grab& g : grabs_)
            if (g.keycode == key->detail && g.modifiers == state) pressed_ = g;
    };
    const auto noteRelease = [&](std::uint8_t keycode) {
        // Only the keycode is compared, because the user may let go of Ctrl or Alt before the key
        // itself.
        if (!pressed_ || pressed_->keycode != keycode) return;
        const Shortcut s = pressed_->shortcut;
        pressed_.reset();
        // Told from the event loop, not from inside this reading of the X connection: an
        // action may run a dialog's nested loop (the upload key's file dialog does).
        QMetaObject::invokeMethod(
            this,
            [this, s] {
                // A copy: the action may end this grabber.
                if (const auto handler = onReleased) handler(s);
            },
            Qt::QueuedConnection);
    };
    // Holds an event read early to recognise key repeat; unless it is dropped as part of a repeat,
    // the next round handles it before polling again.
    xcb_generic_event_t* ahead = nullptr;
    while (xcb_generic_event_t* event = ahead ? ahead : xcb_poll_for_event(connection_)) {
        ahead = nullptr;
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            notePress(reinterpret_cast<xcb_key_press_event_t*>(event));
        } else if (type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<xcb_key_release_event_t*>(event);
            // A held key repeats as a release and a press with the same time: no release.
            ahead = xcb_poll_for_queued_event(connection_);
            const auto* next = reinterpret_cast<xcb_key_press_event_t*>(ahead);
            const bool repeat = ahead && (ahead->response_type & 0x7f) == XCB_KEY_PRESS &&
                                next->detail == key->detail && next->time == key->time;
            if (repeat) {
                // Both halves of the repeat are dropped and pressed_ stays set, so a key held
                // through many repeats is reported once, at its real release.
                std::free(ahead);
                ahead = nullptr;
            } else {
                noteRelease(key->detail);
            }
        }
        std::free(event);
    }
    xcb_flush(connection_);
}

} // namespace vt
