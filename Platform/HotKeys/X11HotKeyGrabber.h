#pragma once

#include "VellumtapeCore/Shortcuts/HotKeyGrabber.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;
class QSocketNotifier;

namespace vt {

// Global shortcuts on X11: a connection of its own to the X server, a passive key grab on
// the root window for each shortcut (also with CapsLock and NumLock on, which the server
// counts as modifiers), and the key events read from that connection. A grab the server
// refuses (another client holds the combination) makes `grab` return false and leaves
// nothing half-claimed.
class X11HotKeyGrabber : public QObject, public HotKeyGrabber {
    Q_OBJECT
public:
    // Connects to `display` (DISPLAY when empty); none when no X server answers.
    static std::shared_ptr<X11HotKeyGrabber> connect(const QByteArray& display = {});
    ~X11HotKeyGrabber() override;

    bool grab(const Shortcut& shortcut) override;
    void ungrab(const Shortcut& shortcut) override;

    // The X keysym that a Qt key stands for; 0 when there is none.
    static std::uint32_t keysym(int qtKey);

private:
    X11HotKeyGrabber(xcb_connection_t* connection, int screen);
    struct Grab {
        Shortcut shortcut;
        std::uint8_t keycode;
        std::uint16_t modifiers;
    };
    std::optional<std::uint8_t> keycodeFor(int qtKey) const;
    std::optional<std::uint8_t> keycodeForKeysym(std::uint32_t keysym) const;
    std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers) const;
    QList<std::uint16_t> lockVariants() const;
    void readEvents();

    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::uint16_t numLockMask_ = 0;
    QSocketNotifier* notifier_ = nullptr;
    QList<Grab> grabs_;
    // The grab whose key went down last (its release fires, whatever modifiers remain).
    std::optional<Grab> pressed_;
};

} // namespace vt
