/*
 * Ties named actions to key combinations by two ways: claims through the grabber, and entries in
 * the desktop's own settings. Nearly every change of a name, shortcut, flag or suspension ends in
 * `regrab`, which drops the claims, makes them anew from the preferences and defaults, and queues
 * an update of the desktop entries. A key release comes back through `released`, a desktop entry
 * through `trigger`, and both end in `keyUp`. `routed_` remembers what the desktop was last given,
 * so that the user's edits there can be told from the program's own.
 */
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"

#include <algorithm>

namespace vt {

GlobalHotKeys::GlobalHotKeys(Preferences& prefs, QObject* parent) : QObject(parent), prefs_(prefs) {}

GlobalHotKeys::~GlobalHotKeys() {
    if (!grabber_) return;
    for (const Shortcut& s : grabbed_) grabber_->ungrab(s);
    // The grabber is shared and may outlive this object, while its callback holds `this`; it must
    // be emptied here.
    grabber_->onReleased = {};
}

void GlobalHotKeys::setGrabber(std::shared_ptr<HotKeyGrabber> grabber) {
    if (grabber_) {
        for (const Shortcut& s : grabbed_) grabber_->ungrab(s);
        grabber_->onReleased = {};
    }
    // Emptied before the swap, or `regrab` would ask the new grabber to release shortcuts that
    // were claimed on the old one.
    grabbed_.clear();
    grabber_ = std::move(grabber);
    if (grabber_) grabber_->onReleased = [this](const Shortcut& s) { released(s); };
    regrab();
}

void GlobalHotKeys::setReach(HotkeyReach reach) {
    if (reach == reach_) return;
    reach_ = reach;
    emit changed();
}

HotkeyReach GlobalHotKeys::reach() const {
    if (route_ && route_->isOn()) return HotkeyReach::desktopSettings;
    // The session's reach stands when there is a grabber, or when that reach needs no grabs in the
    // first place.
    if (grabber_ || !HotkeyReaches::grabs(reach_)) return reach_;
    return HotkeyReach::noXDisplay; // no X connection to claim anything on
}

void GlobalHotKeys::setDesktopRoute(std::shared_ptr<DesktopShortcutRoute> route) {
    route_ = std::move(route);
    // What was written through the former route says nothing about this one. With the list empty,
    // bindings found there are compared with the program's shortcuts alone.
    routed_.clear();
    // Entered before: brought up to date once the names are known (the program may have
    // moved since), with what the rest of the start changes.
    scheduleRouteUpdate();
    emit changed();
}

bool GlobalHotKeys::setDesktopRouteOn(bool on) {
    // Already being in the wanted state counts as success; having no route is a failure.
    if (!route_ || route_->isOn() == on) return route_ != nullptr;
    bool done = true;
    if (on) {
        routed_ = desktopEntries();
        done = route_->turnOn(routed_);
    } else {
        route_->turnOff();
    }
    emit changed();
    return done;
}

void GlobalHotKeys::scheduleRouteUpdate() {
    // One queued call serves every request made before it runs, so ten names registered in a row
    // lead to one update.
    if (routeUpdateScheduled_ || !route_) return;
    routeUpdateScheduled_ = true;
    QMetaObject::invokeMethod(this, &GlobalHotKeys::updateRoute, Qt::QueuedConnection);
}

bool GlobalHotKeys::takeDesktopShortcuts() {
    if (!route_ || !route_->isOn()) return false;
    const QHash<QString, std::optional<Shortcut>> held = route_->bindings();
    bool taken = false;
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        const QString& name = it.key();
        if (!defaults_.contains(name)) continue;
        const std::optional<Shortcut>& binding = it.value();
        const auto written = std::find_if(routed_.cbegin(), routed_.cend(),
                                          [&](const DesktopShortcutRoute::Entry& e) { return e.name == name; });
        // Example: the program wrote Ctrl+A. If the desktop still holds Ctrl+A, nothing is taken,
        // even if the preferences have moved on to Ctrl+B meanwhile; that newer choice is for
        // `updateRoute` to write.
        if (written != routed_.cend() && written->shortcut == binding) continue; // as the program left it
        if (!binding && !isEnabled(name)) continue;
        if (binding == shortcut(name)) continue;
        // A cleared binding is stored as an empty text and not removed, because a missing key
        // would bring the default back.
        prefs_.set(QString::fromLatin1(keyPrefix) + name, binding ? binding->text() : QString());
        DebugLog::shared().record(QStringLiteral("데스크톱 설정의 단축키를 가져옴: %1 = %2")
                                      .arg(name, binding ? binding->text() : QStringLiteral("없음")));
        taken = true;
    }
    if (taken) regrab();
    return taken;
}

void GlobalHotKeys::updateRoute() {
    // Reset first, so that the `regrab` a takeover causes below can queue a further pass.
    routeUpdateScheduled_ = false;
    if (!route_ || !route_->isOn()) return;
    // What the user set in the desktop's settings first: it is the user's, not overwritten.
    takeDesktopShortcuts();
    const auto entries = desktopEntries();
    if (entries == routed_) return;
    routed_ = entries;
    route_->update(routed_);
}

QList<DesktopShortcutRoute::Entry> GlobalHotKeys::desktopEntries() const {
    QList<DesktopShortcutRoute::Entry> entries;
    QStringList names = defaults_.keys();
    // The hash gives its keys in no fixed order, and `updateRoute` compares whole lists; unsorted,
    // equal entries could look changed.
    names.sort();
    for (const QString& name : names) entries << DesktopShortcutRoute::Entry{name, isEnabled(name) ? shortcut(name) : std::nullopt};
    return entries;
}

bool GlobalHotKeys::trigger(const QString& name) {
    if (!defaults_.contains(name) || !isEnabled(name) || isSuspended()) return false;
    // The desktop ran the entry with the binding it holds: what the user gave there is the
    // name's shortcut from now on (the settings show it).
    takeDesktopShortcuts();
    emit keyUp(name);
    return true;
}

void GlobalHotKeys::registerName(const QString& name, std::optional<Shortcut> defaultShortcut) {
    defaults_.insert(name, defaultShortcut);
    regrab();
}

// An empty stored text means the user cleared the shortcut, which differs from nothing stored,
// where the default applies.
std::optional<Shortcut> GlobalHotKeys::shortcut(const QString& name) const {
    const auto stored = prefs_.stringValue(QString::fromLatin1(keyPrefix) + name);
    if (!stored) return defaults_.value(name);
    if (stored->isEmpty()) return std::nullopt;
    return Shortcut::parse(*stored);
}

void GlobalHotKeys::setShortcut(const QString& name, const std::optional<Shortcut>& shortcut) {
    prefs_.set(QString::fromLatin1(keyPrefix) + name, shortcut ? shortcut->text() : QString());
    regrab();
}

void GlobalHotKeys::reset(const QStringList& names) {
    for (const QString& name : names) prefs_.remove(QString::fromLatin1(keyPrefix) + name);
    regrab();
}

void GlobalHotKeys::setEnabled(const QString& name, bool enabled) {
    if (enabled) disabled_.remove(name);
    else disabled_.insert(name);
    regrab();
}

void GlobalHotKeys::setSuspended(bool suspended) {
    // Two suspensions and one resume leave 1, so still suspended. A resume without a suspension
    // stays at 0 and cannot cancel a later one.
    suspensions_ = std::max(0, suspensions_ + (suspended ? 1 : -1));
    regrab();
}

void GlobalHotKeys::regrab() {
    if (grabber_)
        for (const Shortcut& s : grabbed_) grabber_->ungrab(s);
    grabbed_.clear();
    // Kept for two uses below: logging only names that were not refused already, and restoring the
    // refusals while suspended.
    const QSet<QString> refusedBefore = refused_;
    refused_.clear();
    if (grabber_ && !isSuspended()) {
        QList<Shortcut> refusedShortcuts;
        for (auto it = defaults_.cbegin(); it != defaults_.cend(); ++it) {
            const QString& name = it.key();
            if (!isEnabled(name)) continue;
            const auto s = shortcut(name);
            if (!s) continue;
            // A second name with a shortcut refused in this round is marked refused too, without
            // asking the window system again.
            if (refusedShortcuts.contains(*s)) {
                refused_.insert(name);
                continue;
            }
            // Names may share a shortcut: one claim is enough, since `released` tells every
            // enabled name that has it.
            if (grabbed_.contains(*s)) continue;
            if (grabber_->grab(*s)) {
                grabbed_ << *s;
            } else {
                refusedShortcuts << *s;
                refused_.insert(name);
            }
        }
        for (const QString& name : refused_)
            if (!refusedBefore.contains(name))
                DebugLog::shared().record(QStringLiteral("단축키 등록 거부됨: %1 (%2) — 다른 프로그램이 쓰는 중")
                                              .arg(name, shortcut(name) ? shortcut(name)->text() : QString()));
    } else {
        // A suspension does not forget which claims the window system refused.
        if (isSuspended()) refused_ = refusedBefore;
    }
    scheduleRouteUpdate();
    emit changed();
}

void GlobalHotKeys::released(const Shortcut& shortcut) {
    if (isSuspended()) return;
    // Works on a copy of the names, as a slot on `keyUp` may register another name and change the
    // hash during the loop.
    const QStringList names = defaults_.keys();
    for (const QString& name : names) {
        if (!isEnabled(name) || this->shortcut(name) != shortcut) continue;
        emit keyUp(name);
    }
}

} // namespace vt
