#include "Vellumtape/Shortcuts/DesktopHotKeys.h"

#include "Platform/HotKeys/X11HotKeyGrabber.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "Platform/System/GnomeCustomShortcuts.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace vt {

void DesktopHotKeys::connect(GlobalHotKeys& hotKeys) {
    const HotkeyReach reach = HotkeyReaches::detectFromEnvironment(QGuiApplication::platformName());
    hotKeys.setReach(reach);
    // GNOME's own shortcut settings reach every app; they are only offered (and changed
    // only with the user's yes) in the settings.
    hotKeys.setDesktopRoute(GnomeCustomShortcuts::detect(QCoreApplication::applicationFilePath()));
    if (HotkeyReaches::grabs(reach)) {
        if (auto grabber = X11HotKeyGrabber::connect()) hotKeys.setGrabber(std::move(grabber));
        else DebugLog::shared().record(QStringLiteral("전역 단축키 없음: X 서버에 연결하지 못함"));
    }
}

QString DesktopHotKeys::menuText(const GlobalHotKeys& hotKeys, const QString& name) {
    const bool works = hotKeys.isAvailable() && hotKeys.isEnabled(name) && !hotKeys.isRefused(name);
    const auto shortcut = works ? hotKeys.shortcut(name) : std::nullopt;
    return shortcut ? shortcut->text() : QString();
}

} // namespace vt
