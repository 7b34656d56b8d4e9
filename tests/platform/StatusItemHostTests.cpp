#include "Platform/StatusItem/StatusItem.h"

#include <gtest/gtest.h>

using namespace vt;

// Which hosts hand the item the pointer: all but a notifier panel and GNOME Shell's tray.
TEST(StatusItemHost, HostsThatPassThePointer) {
    using H = StatusItem::Host;
    struct Case {
        H host;
        const char* windowManager;
        bool passes;
    };
    const Case cases[] = {
        {H::standalone, "GNOME Shell", true}, {H::tray, "", true},          {H::tray, "Xfwm4", true},
        {H::tray, "GNOME Shell", false},      {H::notifier, "KWin", false}, {H::notifier, "GNOME Shell", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusItem::passesPointer(c.host, QString::fromLatin1(c.windowManager)), c.passes)
            << int(c.host) << " " << c.windowManager;
}

// Where the item goes on each desktop: Plasma's XEmbed tray is a proxy into its notifier
// tray, so the item takes the notifier item straight away; every other tray keeps the item,
// Xfce's (also a notifier host) with the drag, GNOME's with the AppIndicator extension with
// the click that starts the rewind (the extension opens a notifier item's menu on a click
// and activates it only on a double click); a proxy with no notifier host behind it is
// still a tray.
TEST(StatusItemHost, TheHostForEachDesktop) {
    using H = StatusItem::Host;
    struct Case {
        const char* desktop;
        bool tray, proxy, notifier;
        H host;
    };
    const Case cases[] = {
        {"Plasma (xembedsniproxy and its tray)", true, true, true, H::notifier},
        {"GNOME with the extension (X11)", true, false, true, H::tray},
        {"Xfce's panel", true, false, true, H::tray},
        {"trayer", true, false, false, H::tray},
        {"a proxy whose host is gone", true, true, false, H::tray},
        {"GNOME's tray without a notifier host", true, false, false, H::tray},
        {"a notifier panel alone (Wayland)", false, false, true, H::notifier},
        {"nothing (GNOME without the extension)", false, false, false, H::standalone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        StatusItem::Desktop d{true, c.tray, c.proxy, c.notifier};
        EXPECT_EQ(StatusItem::chooseHost(d), c.host);
        d.visible = false;
        EXPECT_EQ(StatusItem::chooseHost(d), H::none);
    }
    EXPECT_TRUE(StatusItem::isNotifierProxy(QStringLiteral("xembedsniproxy")));
    EXPECT_FALSE(StatusItem::isNotifierProxy(QStringLiteral("xfce4-panel")));
    EXPECT_FALSE(StatusItem::isNotifierProxy(QString()));
}

// How opaque the host draws the icon: GNOME's AppIndicator extension dims its notifier items
// and its tray's docked windows alike; other hosts and the standalone item draw it as it is.
TEST(StatusItemHost, TheExtensionDimsTheIconInItsTrayAndAsANotifierItem) {
    using H = StatusItem::Host;
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
    struct Case {
        H host;
        const char* windowManager;
        bool dimmed;
    };
    const Case cases[] = {
        {H::tray, "GNOME Shell", true},  {H::notifier, "GNOME Shell", true}, {H::standalone, "GNOME Shell", false},
        {H::tray, "Xfwm4", false},       {H::notifier, "KWin", false},       {H::tray, "", false},
    };
    for (const Case& c : cases) {
        const double opacity = StatusItem::iconOpacity(c.host, QString::fromLatin1(c.windowManager));
        EXPECT_EQ(opacity < 1.0, c.dimmed) << int(c.host) << " " << c.windowManager;
        if (c.dimmed) {
            EXPECT_NEAR(opacity, 240.0 / 255.0, 1e-9);
        }
    }
    qputenv("XDG_CURRENT_DESKTOP", desktop);
}
