#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "VellumtapeCore/Shortcuts/GnomeShortcutText.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"
#include "VellumtapeCore/Shortcuts/Shortcut.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>

using namespace vt;

namespace {

// The window system as the facility sees it: combinations that another program holds
// are refused, the others are claimed and can be "pressed".
class FakeGrabber : public HotKeyGrabber {
public:
    QList<Shortcut> held;    // by another program
    QList<Shortcut> grabbed; // by us
    bool grab(const Shortcut& s) override {
        if (held.contains(s)) return false;
        grabbed << s;
        return true;
    }
    void ungrab(const Shortcut& s) override { grabbed.removeAll(s); }
    void press(const Shortcut& s) {
        if (grabbed.contains(s) && onReleased) onReleased(s);
    }
};

const Shortcut ctrlAltSuperP(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
const Shortcut ctrlShiftU(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);

TEST(ShortcutText, WritesAndReadsBack) {
    const struct {
        Shortcut shortcut;
        const char* text;
    } cases[] = {
        {ctrlAltSuperP, "Ctrl+Alt+Super+P"},
        {Shortcut(Qt::Key_F5, {}), "F5"},
        {Shortcut(Qt::Key_Space, Qt::MetaModifier | Qt::ShiftModifier), "Shift+Super+Space"},
        {Shortcut(Qt::Key_Plus, Qt::ControlModifier), "Ctrl++"},
        {Shortcut(Qt::Key_Comma, Qt::ControlModifier | Qt::AltModifier), "Ctrl+Alt+,"},
        {Shortcut(Qt::Key_7, Qt::AltModifier), "Alt+7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shortcut.text(), QString::fromUtf8(c.text));
        const auto parsed = Shortcut::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_TRUE(*parsed == c.shortcut) << c.text;
    }
    for (const char* bad : {"", "Ctrl+", "Ctrl+Hyper+P", "p", "F99", "Ctrl+Alt+Super"})
        EXPECT_FALSE(Shortcut::parse(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(Shortcut::isUsableKey(Qt::Key_Control));
}

class GlobalHotKeysTest : public vt::test::HomeTest {
protected:
    std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
    std::unique_ptr<GlobalHotKeys> keys = std::make_unique<GlobalHotKeys>(Preferences::shared());
    QStringList fired;
    void SetUp() override {
        HotkeyActions::registerNames(*keys);
        QObject::connect(keys.get(), &GlobalHotKeys::keyUp, [this](const QString& name) { fired << name; });
        keys->setGrabber(grabber);
    }
};

TEST_F(GlobalHotKeysTest, DefaultsStoredChoicesAndReset) {
    // Only the pause toggle has a default; it is claimed at once.
    EXPECT_TRUE(keys->shortcut(QStringLiteral("togglePause")) == ctrlAltSuperP);
    EXPECT_FALSE(keys->shortcut(QStringLiteral("uploadFile")));
    EXPECT_EQ(grabber->grabbed, QList<Shortcut>{ctrlAltSuperP});

    keys->setShortcut(QStringLiteral("uploadFile"), ctrlShiftU);
    keys->setShortcut(QStringLiteral("togglePause"), std::nullopt); // cleared, not the default
    EXPECT_EQ(Preferences::shared().stringValue(QStringLiteral("hotkey.uploadFile")), QStringLiteral("Ctrl+Shift+U"));
    EXPECT_EQ(Preferences::shared().stringValue(QStringLiteral("hotkey.togglePause")), QString());
    EXPECT_FALSE(keys->shortcut(QStringLiteral("togglePause")));
    EXPECT_EQ(grabber->grabbed, QList<Shortcut>{ctrlShiftU});

    keys->reset(HotkeyActions::allNames());
    EXPECT_TRUE(keys->shortcut(QStringLiteral("togglePause")) == ctrlAltSuperP);
    EXPECT_FALSE(keys->shortcut(QStringLiteral("uploadFile")));
    EXPECT_FALSE(Preferences::shared().contains(QStringLiteral("hotkey.uploadFile")));
    EXPECT_EQ(grabber->grabbed, QList<Shortcut>{ctrlAltSuperP});
}

TEST_F(GlobalHotKeysTest, DisabledAndSuspendedNamesTriggerNothing) {
    keys->setShortcut(QStringLiteral("uploadFile"), ctrlShiftU);
    grabber->press(ctrlAltSuperP);
    grabber->press(ctrlShiftU);
    EXPECT_EQ(fired, (QStringList{QStringLiteral("togglePause"), QStringLiteral("uploadFile")}));

    fired.clear();
    keys->setEnabled(QStringLiteral("togglePause"), false);
    EXPECT_FALSE(grabber->grabbed.contains(ctrlAltSuperP)); // the key goes back to other programs
    grabber->press(ctrlShiftU);
    EXPECT_EQ(fired, QStringList{QStringLiteral("uploadFile")});

    // Suspensions nest; the enabled set survives them.
    fired.clear();
    keys->setSuspended(true);
    keys->setSuspended(true);
    EXPECT_TRUE(grabber->grabbed.isEmpty());
    keys->setSuspended(false);
    EXPECT_TRUE(grabber->grabbed.isEmpty());
    keys->setSuspended(false);
    EXPECT_EQ(grabber->grabbed, QList<Shortcut>{ctrlShiftU});
    EXPECT_FALSE(keys->isEnabled(QStringLiteral("togglePause")));
}

TEST_F(GlobalHotKeysTest, ARefusedClaimIsRememberedUntilItSucceeds) {
    auto other = std::make_shared<FakeGrabber>();
    other->held << ctrlAltSuperP;
    keys->setGrabber(other);
    EXPECT_TRUE(keys->isRefused(QStringLiteral("togglePause")));
    EXPECT_FALSE(keys->isRefused(QStringLiteral("uploadFile")));
    // A suspension keeps the verdict; a new shortcut is claimed afresh.
    keys->setSuspended(true);
    EXPECT_TRUE(keys->isRefused(QStringLiteral("togglePause")));
    keys->setSuspended(false);
    keys->setShortcut(QStringLiteral("togglePause"), ctrlShiftU);
    EXPECT_FALSE(keys->isRefused(QStringLiteral("togglePause")));
    EXPECT_EQ(other->grabbed, QList<Shortcut>{ctrlShiftU});
}

TEST_F(GlobalHotKeysTest, WithoutAGrabberNothingIsAvailable) {
    GlobalHotKeys bare(Preferences::shared());
    HotkeyActions::registerNames(bare);
    EXPECT_FALSE(bare.isAvailable());
    EXPECT_TRUE(bare.shortcut(QStringLiteral("togglePause")) == ctrlAltSuperP);
    EXPECT_FALSE(bare.isRefused(QStringLiteral("togglePause")));
}

TEST_F(GlobalHotKeysTest, AShortcutOfAnotherActionIsRefusedByTitle) {
    keys->setShortcut(QStringLiteral("uploadFile"), ctrlShiftU);
    // The pause action's shortcut counts even where the mode does not show the pause action.
    EXPECT_EQ(HotkeyActions::conflict(HotkeyAction::uploadFile, ctrlAltSuperP, *keys),
              QStringLiteral("이미 녹음 일시정지 / 재개에 쓰고 있습니다"));
    EXPECT_EQ(HotkeyActions::conflict(HotkeyAction::showSettings, ctrlShiftU, *keys),
              QStringLiteral("이미 음성파일 직접 업로드에 쓰고 있습니다"));
    // Its own shortcut, and a free one, are accepted.
    EXPECT_FALSE(HotkeyActions::conflict(HotkeyAction::uploadFile, ctrlShiftU, *keys));
    EXPECT_FALSE(HotkeyActions::conflict(HotkeyAction::showSettings, Shortcut(Qt::Key_F9, {}), *keys));

    EXPECT_EQ(HotkeyActions::available(RecordingMode::manualOnly),
              (QList<HotkeyAction>{HotkeyAction::uploadFile, HotkeyAction::showSettings}));
    EXPECT_EQ(HotkeyActions::available(RecordingMode::always).size(), 3);
}

} // namespace

// The session decides where grabbed keys are heard: XWayland (a Wayland session with an X
// display) gives X clients keys only while an X window has the focus.
TEST(HotkeyReachTest, FollowsTheSessionAndTheQtPlatform) {
    const struct {
        const char* platform;
        const char* sessionType;
        const char* display;
        const char* waylandDisplay;
        HotkeyReach reach;
    } cases[] = {
        {"xcb", "x11", ":0", "", HotkeyReach::anyApp},
        {"xcb", "", ":0", "", HotkeyReach::anyApp},
        {"xcb", "wayland", ":0", "wayland-0", HotkeyReach::ownWindows},
        {"xcb", "wayland", ":0", "", HotkeyReach::ownWindows},
        {"xcb", "tty", ":0", "wayland-0", HotkeyReach::ownWindows},
        {"wayland", "wayland", "", "wayland-0", HotkeyReach::noXDisplay},
        {"wayland", "wayland", ":0", "wayland-0", HotkeyReach::notOnX11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotkeyReaches::detect(QString::fromLatin1(c.platform), c.sessionType, c.display, c.waylandDisplay),
                  c.reach)
            << c.platform << " " << c.sessionType << " " << c.display << " " << c.waylandDisplay;
}

TEST(HotkeyReachTest, OnlyAnX11SessionPromisesEveryApp) {
    const QString everyApp = QStringLiteral("어느 앱에 포커스가 있어도 동작합니다");
    EXPECT_TRUE(HotkeyReaches::caption(HotkeyReach::anyApp).startsWith(everyApp));
    EXPECT_TRUE(HotkeyReaches::caption(HotkeyReach::ownWindows).startsWith(QStringLiteral("이 프로그램의 창이 앞에 있을 때만")));
    EXPECT_TRUE(HotkeyReaches::caption(HotkeyReach::noXDisplay).startsWith(QStringLiteral("이 화면 환경(X11 없는 Wayland)")));
    EXPECT_TRUE(HotkeyReaches::caption(HotkeyReach::notOnX11).contains(QStringLiteral("QT_QPA_PLATFORM")));
    for (HotkeyReach r : {HotkeyReach::ownWindows, HotkeyReach::noXDisplay, HotkeyReach::notOnX11})
        EXPECT_FALSE(HotkeyReaches::caption(r).contains(everyApp));
}

TEST_F(GlobalHotKeysTest, WithoutAGrabberNoSessionClaimsAnything) {
    keys->setReach(HotkeyReach::ownWindows);
    EXPECT_EQ(keys->reach(), HotkeyReach::ownWindows);
    GlobalHotKeys bare(Preferences::shared());
    bare.setReach(HotkeyReach::anyApp);
    EXPECT_EQ(bare.reach(), HotkeyReach::noXDisplay);
}

// How a shortcut is written into GNOME's custom shortcuts, and GNOME's list read back.
TEST(GnomeShortcutTextTest, WritesAcceleratorsCommandsAndLists) {
    const struct {
        Shortcut shortcut;
        std::optional<QString> accelerator;
    } accelerators[] = {
        {ctrlAltSuperP, QStringLiteral("<Control><Alt><Super>p")},
        {ctrlShiftU, QStringLiteral("<Control><Shift>u")},
        {Shortcut(Qt::Key_F5, {}), QStringLiteral("F5")},
        {Shortcut(Qt::Key_7, Qt::AltModifier), QStringLiteral("<Alt>7")},
        {Shortcut(Qt::Key_Comma, Qt::ControlModifier | Qt::AltModifier), QStringLiteral("<Control><Alt>comma")},
        {Shortcut(Qt::Key_Space, Qt::MetaModifier), QStringLiteral("<Super>space")},
        {Shortcut(Qt::Key_PageDown, Qt::ControlModifier), QStringLiteral("<Control>Page_Down")},
        {Shortcut(Qt::Key_Hangul, Qt::ControlModifier), std::nullopt},
    };
    for (const auto& c : accelerators) {
        EXPECT_EQ(GnomeShortcutText::accelerator(c.shortcut), c.accelerator) << c.shortcut.text().toStdString();
        if (c.accelerator) {
            EXPECT_EQ(GnomeShortcutText::shortcutOf(*c.accelerator), c.shortcut) << c.accelerator->toStdString();
        }
    }
    // Bindings as GNOME's own settings write them, read back.
    const struct {
        const char* binding;
        std::optional<Shortcut> shortcut;
    } bindings[] = {
        {"<Super>F9", Shortcut(Qt::Key_F9, Qt::MetaModifier)},
        {"<Primary><Shift>U", ctrlShiftU},
        {"<Ctrl><Alt><Super>p", ctrlAltSuperP},
        {"<Super>KP_1", std::nullopt},
        {"<Hyper>p", std::nullopt},
        {"<Super>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : bindings) EXPECT_EQ(GnomeShortcutText::shortcutOf(QString::fromLatin1(c.binding)), c.shortcut) << c.binding;

    EXPECT_EQ(GnomeShortcutText::entryPath("togglePause"),
              "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vellumtape-togglePause/");
    EXPECT_TRUE(GnomeShortcutText::isOwnEntry(GnomeShortcutText::entryPath("uploadFile")));
    EXPECT_FALSE(GnomeShortcutText::isOwnEntry("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"));
    EXPECT_EQ(GnomeShortcutText::command("/opt/my apps/it's/vellumtape", "togglePause"),
              "'/opt/my apps/it'\\''s/vellumtape' --hotkey 'togglePause'");

    const struct {
        const char* text;
        std::optional<QStringList> items;
    } lists[] = {
        {"@as []\n", QStringList{}},
        {"['/a/custom0/']\n", QStringList{"/a/custom0/"}},
        {"['/a/custom0/', '/a/it\\'s/']", QStringList{"/a/custom0/", "/a/it's/"}},
        {"[\"/a/x/\",'/b/']", QStringList{"/a/x/", "/b/"}},
        {"['/a/", std::nullopt},
        {"nothing", std::nullopt},
        {"['/a/' '/b/']", std::nullopt},
    };
    for (const auto& c : lists) EXPECT_EQ(GnomeShortcutText::parseStringArray(QString::fromUtf8(c.text)), c.items) << c.text;
    for (const QStringList& items : {QStringList{}, QStringList{"/a/", "/it's\\/"}})
        EXPECT_EQ(GnomeShortcutText::parseStringArray(GnomeShortcutText::stringArray(items)), items);
    EXPECT_EQ(GnomeShortcutText::string("vellumtape: 설정 열기"), "'vellumtape: 설정 열기'");
}

namespace {

// The desktop's shortcut settings as the facility sees them.
class FakeRoute : public DesktopShortcutRoute {
public:
    bool on = false;
    bool refuse = false;
    QList<QList<Entry>> given; // every list turnOn and update were given
    bool isOn() const override { return on; }
    bool turnOn(const QList<Entry>& entries) override {
        if (refuse) return false;
        on = true;
        given << entries;
        for (const Entry& e : entries) held[e.name] = e.shortcut;
        return true;
    }
    void update(const QList<Entry>& entries) override {
        given << entries;
        for (const Entry& e : entries) held[e.name] = e.shortcut;
    }
    void turnOff() override { on = false; }
    // What the desktop's settings hold (the user may change it there).
    QHash<QString, std::optional<Shortcut>> held;
    QHash<QString, std::optional<Shortcut>> bindings() const override { return held; }
};

// The changes of one pass of the event loop reach the desktop's settings together.
void settle() { QCoreApplication::processEvents(); }

} // namespace

// Entered in the desktop's settings (with the user's yes, which the settings ask), the
// shortcuts are heard everywhere, follow every change there, and reach the running program
// as the action's name.
TEST_F(GlobalHotKeysTest, TheDesktopsOwnShortcutsFollowTheChoicesAndRunTheActions) {
    keys->setReach(HotkeyReach::ownWindows);
    auto route = std::make_shared<FakeRoute>();
    keys->setDesktopRoute(route);
    settle();
    EXPECT_TRUE(route->given.isEmpty()); // nothing entered unasked
    EXPECT_EQ(keys->reach(), HotkeyReach::ownWindows);

    route->refuse = true;
    EXPECT_FALSE(keys->setDesktopRouteOn(true));
    EXPECT_EQ(keys->reach(), HotkeyReach::ownWindows);
    route->refuse = false;
    ASSERT_TRUE(keys->setDesktopRouteOn(true));
    EXPECT_EQ(keys->reach(), HotkeyReach::desktopSettings);
    settle();
    ASSERT_EQ(route->given.size(), 1);
    using Entry = DesktopShortcutRoute::Entry;
    EXPECT_EQ(route->given.last(), (QList<Entry>{{"showSettings", std::nullopt}, {"togglePause", ctrlAltSuperP},
                                                 {"uploadFile", std::nullopt}}));

    keys->setShortcut(QStringLiteral("uploadFile"), ctrlShiftU);
    keys->setEnabled(QStringLiteral("togglePause"), false);
    settle();
    EXPECT_EQ(route->given.last(), (QList<Entry>{{"showSettings", std::nullopt}, {"togglePause", std::nullopt},
                                                 {"uploadFile", ctrlShiftU}}));
    const qsizetype updates = route->given.size();
    keys->setSuspended(true); // an open menu rewrites nothing
    keys->setSuspended(false);
    settle();
    EXPECT_EQ(route->given.size(), updates);

    EXPECT_TRUE(keys->trigger(QStringLiteral("uploadFile")));
    EXPECT_FALSE(keys->trigger(QStringLiteral("togglePause"))); // disabled
    EXPECT_FALSE(keys->trigger(QStringLiteral("rm -rf")));
    EXPECT_EQ(fired, QStringList{"uploadFile"});

    keys->setDesktopRouteOn(false);
    EXPECT_FALSE(route->on);
    EXPECT_EQ(keys->reach(), HotkeyReach::ownWindows);
}

// A key the user gave in the desktop's settings is the user's: at the next start it is the
// program's shortcut and is not written over, nor is a key cleared there; a change there
// while the program runs is taken at the next update or when the desktop runs the entry.
// The program's own clearing of a disabled name is not taken for the user's.
TEST_F(GlobalHotKeysTest, AKeyGivenInTheDesktopsSettingsIsKept) {
    const Shortcut superF9(Qt::Key_F9, Qt::MetaModifier);
    auto route = std::make_shared<FakeRoute>();
    route->on = true; // entered in an earlier run
    route->held = {{"showSettings", superF9}, {"togglePause", std::nullopt}, {"uploadFile", std::nullopt}};
    {
        GlobalHotKeys keys(Preferences::shared()); // the next start
        keys.setDesktopRoute(route);
        HotkeyActions::registerNames(keys);
        keys.setEnabled(QStringLiteral("uploadFile"), false);
        settle();
        EXPECT_EQ(keys.shortcut(QStringLiteral("showSettings")), superF9);
        EXPECT_EQ(keys.shortcut(QStringLiteral("togglePause")), std::nullopt) << "cleared there by the user";
        EXPECT_EQ(route->held.value(QStringLiteral("showSettings")), superF9);
        using Entry = DesktopShortcutRoute::Entry;
        EXPECT_EQ(route->given, (QList<QList<Entry>>{{{"showSettings", superF9}, {"togglePause", std::nullopt},
                                                      {"uploadFile", std::nullopt}}}));

        // Changed there while the program runs; the desktop runs the entry.
        route->held[QStringLiteral("showSettings")] = ctrlShiftU;
        keys.trigger(QStringLiteral("showSettings"));
        EXPECT_EQ(keys.shortcut(QStringLiteral("showSettings")), ctrlShiftU);
        // The program's own change goes there, and what it wrote is not read back as the user's.
        keys.setShortcut(QStringLiteral("togglePause"), ctrlAltSuperP);
        settle();
        EXPECT_EQ(route->held.value(QStringLiteral("togglePause")), ctrlAltSuperP);
        EXPECT_EQ(route->held.value(QStringLiteral("showSettings")), ctrlShiftU);
        // A disabled name the program cleared there keeps its own shortcut.
        keys.setShortcut(QStringLiteral("uploadFile"), superF9);
        settle();
        EXPECT_EQ(route->held.value(QStringLiteral("uploadFile")), std::nullopt);
        keys.setDesktopRoute(nullptr);
    }
    GlobalHotKeys again(Preferences::shared());
    again.setDesktopRoute(route);
    HotkeyActions::registerNames(again);
    again.setEnabled(QStringLiteral("uploadFile"), false);
    settle();
    EXPECT_EQ(again.shortcut(QStringLiteral("uploadFile")), superF9);
    EXPECT_EQ(again.shortcut(QStringLiteral("showSettings")), ctrlShiftU);
    again.setDesktopRoute(nullptr);
}

// At start the route is known before the names are registered and the mode enables some of
// them: the entered shortcuts are brought up to date once, with all of it, and not again
// while nothing changes.
TEST_F(GlobalHotKeysTest, TheDesktopsSettingsAreUpdatedOnceAfterTheNamesAreKnown) {
    GlobalHotKeys keys(Preferences::shared()); // a fresh start
    auto route = std::make_shared<FakeRoute>();
    route->on = true; // entered in an earlier run
    keys.setDesktopRoute(route);
    HotkeyActions::registerNames(keys);
    keys.setEnabled(QStringLiteral("uploadFile"), false);
    keys.setEnabled(QStringLiteral("uploadFile"), true);
    keys.setEnabled(QStringLiteral("showSettings"), false);
    EXPECT_TRUE(route->given.isEmpty()) << "written before the start was through";
    settle();
    using Entry = DesktopShortcutRoute::Entry;
    EXPECT_EQ(route->given, (QList<QList<Entry>>{{{"showSettings", std::nullopt}, {"togglePause", ctrlAltSuperP},
                                                  {"uploadFile", std::nullopt}}}));
    keys.setSuspended(true);
    keys.setSuspended(false);
    settle();
    EXPECT_EQ(route->given.size(), 1);

    keys.setDesktopRoute(nullptr);
}
