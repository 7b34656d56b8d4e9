/*
 * Works out from the Qt platform and the session's environment where global shortcuts can be
 * heard, and turns that result into yes/no answers and a Korean note for the settings.
 * detectFromEnvironment feeds detect, which is a pure function of its four arguments. detect never
 * returns desktopSettings; that value has to be chosen elsewhere.
 */
#include "VellumtapeCore/Shortcuts/HotkeyReach.h"

#include <QtGlobal>

namespace vt::HotkeyReaches {

HotkeyReach detect(const QString& qtPlatform, const QByteArray& sessionType, const QByteArray& display,
                   const QByteArray& waylandDisplay) {
    // The Qt platform is judged before the session type: "wayland" with DISPLAY ":0" gives
    // notOnX11, and with an empty DISPLAY noXDisplay.
    if (qtPlatform != QLatin1String("xcb"))
        return display.isEmpty() ? HotkeyReach::noXDisplay : HotkeyReach::notOnX11;
    // A Wayland compositor beside the X display means the display is its XWayland.
    const bool waylandSession = sessionType.trimmed().toLower() == "wayland" || !waylandDisplay.isEmpty();
    // Either sign is enough: under "xcb", a session type of "x11" together with WAYLAND_DISPLAY
    // "wayland-0" still gives ownWindows.
    return waylandSession ? HotkeyReach::ownWindows : HotkeyReach::anyApp;
}

HotkeyReach detectFromEnvironment(const QString& qtPlatform) {
    // qgetenv returns an empty array for an unset variable, so unset and empty count the same in
    // detect.
    return detect(qtPlatform, qgetenv("XDG_SESSION_TYPE"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
}

bool grabs(HotkeyReach reach) { return reach == HotkeyReach::anyApp || reach == HotkeyReach::ownWindows; }

bool works(HotkeyReach reach) { return grabs(reach) || reach == HotkeyReach::desktopSettings; }

QString caption(HotkeyReach reach) {
    switch (reach) {
    case HotkeyReach::anyApp:
        return QStringLiteral("어느 앱에 포커스가 있어도 동작합니다. 다른 프로그램이 먼저 잡아 둔 조합은 그 프로그램이 "
                              "계속 받고, 여기서는 등록하지 못했다고 그 줄에 표시합니다.");
    case HotkeyReach::ownWindows:
        return QStringLiteral("이 프로그램의 창이 앞에 있을 때만 동작합니다. 이 Wayland 화면에서는 다른 앱에 포커스가 "
                              "있으면 단축키가 이 프로그램에 오지 않으니, 그때는 메뉴에서 고르세요. 다른 프로그램이 "
                              "먼저 잡아 둔 조합은 여기서 등록하지 못했다고 그 줄에 표시합니다.");
    case HotkeyReach::noXDisplay:
        return QStringLiteral("이 화면 환경(X11 없는 Wayland)에서는 전역 단축키를 쓸 수 없습니다. 메뉴에서 고르세요. "
                              "아이콘을 끌어 되감기도 되지 않으니 메뉴의 회의록 범위 선택을 쓰고, 창 위치는 화면 "
                              "환경이 정합니다.");
    case HotkeyReach::desktopSettings:
        return QStringLiteral("GNOME 설정의 사용자 지정 단축키로 등록해 두어 어느 앱에 포커스가 있어도 동작합니다. 이 "
                              "프로그램이 꺼져 있을 때 누르면 프로그램이 켜집니다.");
    case HotkeyReach::notOnX11:
        return QStringLiteral("이 프로그램이 X11 이 아닌 방식(QT_QPA_PLATFORM)으로 실행되어 단축키를 쓸 수 없습니다. "
                              "메뉴에서 고르세요.");
    }
    return {};
}

} // namespace vt::HotkeyReaches
