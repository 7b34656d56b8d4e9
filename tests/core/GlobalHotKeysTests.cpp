#include "Config/Preferences.h"
#include "Shortcuts/GlobalHotKeys.h"
#include "Shortcuts/HotkeyAction.h"
#include "Shortcuts/Shortcut.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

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
        for (const QString& name : HotkeyActions::allNames()) keys->onKeyUp(name, [this, name] { fired << name; });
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
