#pragma once

#include "VellumtapeCore/Shortcuts/DesktopShortcutRoute.h"
#include "VellumtapeCore/Shortcuts/HotKeyGrabber.h"
#include "VellumtapeCore/Shortcuts/HotkeyReach.h"
#include "VellumtapeCore/Shortcuts/Shortcut.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

namespace vt {

class Preferences;

// Named global shortcuts: each name has an optional default, the user's choice is kept in
// the preferences under "hotkey." + name ("" = cleared; absent = the default), a key-up
// handler, and an enabled flag. The facility claims the shortcuts of the enabled names
// through its grabber and remembers the names whose claim the window system refused.
// Without a grabber (no X11 display) no shortcut works and `isAvailable()` is false.
// Main thread only.
class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    static constexpr const char* keyPrefix = "hotkey.";

    explicit GlobalHotKeys(Preferences& prefs, QObject* parent = nullptr);
    ~GlobalHotKeys() override;

    void setGrabber(std::shared_ptr<HotKeyGrabber> grabber);
    bool isAvailable() const { return grabber_ != nullptr; }
    // Where the claimed shortcuts are heard (the session the program runs in); without a
    // grabber nothing is claimed, whatever the session. Shortcuts entered in the desktop's
    // own settings are heard everywhere.
    void setReach(HotkeyReach reach);
    HotkeyReach reach() const;

    // The desktop's own shortcut settings, where the shortcuts can be entered with the
    // user's yes (none where the desktop has no such place). While they are entered there,
    // the changes of shortcuts and enabled flags are carried over, all the changes of one
    // pass of the event loop together (the names registered at start give one update).
    void setDesktopRoute(std::shared_ptr<DesktopShortcutRoute> route);
    DesktopShortcutRoute* desktopRoute() const { return route_.get(); }
    // Enters the shortcuts in the desktop's settings, or takes them out; false when the
    // desktop's settings could not be changed.
    bool setDesktopRouteOn(bool on);
    // Takes over the shortcuts the user gave in the desktop's settings while the shortcuts
    // are entered there: a binding that is not what the program last wrote there (at the
    // start, one that differs from the program's) becomes the name's shortcut, so that
    // the program never writes over it. A cleared binding of a disabled name is the
    // program's own (it clears them). Reports whether anything was taken over.
    bool takeDesktopShortcuts();
    // What the desktop's settings should hold: each name with its shortcut while enabled.
    QList<DesktopShortcutRoute::Entry> desktopEntries() const;

    // Tells the key-up of a name as its shortcut would (a desktop shortcut asked the running
    // program); false when the name is unknown, disabled or suspended.
    bool trigger(const QString& name);

    void registerName(const QString& name, std::optional<Shortcut> defaultShortcut);
    std::optional<Shortcut> defaultShortcut(const QString& name) const { return defaults_.value(name); }
    // The stored choice, or the default when nothing is stored.
    std::optional<Shortcut> shortcut(const QString& name) const;
    void setShortcut(const QString& name, const std::optional<Shortcut>& shortcut);
    // Back to the defaults.
    void reset(const QStringList& names);

    void setEnabled(const QString& name, bool enabled);
    bool isEnabled(const QString& name) const { return !disabled_.contains(name); }
    // While suspended nothing is claimed (an open menu, a shortcut being recorded).
    // Suspensions nest.
    void setSuspended(bool suspended);
    bool isSuspended() const { return suspensions_ > 0; }

    // The window system refused the claim of the name's shortcut.
    bool isRefused(const QString& name) const { return refused_.contains(name); }

signals:
    // A shortcut, an enabled flag or a claim changed.
    void changed();
    // The shortcut of the name was released (or triggered).
    void keyUp(const QString& name);

private:
    void regrab();
    void released(const Shortcut& shortcut);
    // Gives the desktop's settings the entries, later in this pass of the event loop.
    void scheduleRouteUpdate();
    void updateRoute();

    Preferences& prefs_;
    std::shared_ptr<HotKeyGrabber> grabber_;
    QHash<QString, std::optional<Shortcut>> defaults_;
    QSet<QString> disabled_;
    QSet<QString> refused_;
    QList<Shortcut> grabbed_;
    int suspensions_ = 0;
    HotkeyReach reach_ = HotkeyReach::anyApp;
    std::shared_ptr<DesktopShortcutRoute> route_;
    QList<DesktopShortcutRoute::Entry> routed_; // what the desktop's settings were last given
    bool routeUpdateScheduled_ = false;
};

} // namespace vt
