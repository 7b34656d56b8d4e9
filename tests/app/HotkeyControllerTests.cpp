/*
 * Presses hot keys on a fake grabber and checks what reaches the recording, the controller's
 * signals and the toast. The fixture wires a real GlobalHotKeys and AppState to a FakeRecording,
 * so a press runs from the grabber through the keys to HotkeyController, which acts or refuses
 * according to the state the test has set. The remaining checks call HotkeyToast::position
 * directly with screen, free area and icon rectangles.
 */
#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/StatusItem/IconFrameSource.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"
#include "Vellumtape/Shortcuts/HotkeyController.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/support/TestHome.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::FakeRecording;

namespace {

// Grants each grab and remembers it, so a test can see which shortcuts are held at the moment.
class Grabber : public HotKeyGrabber {
public:
    QList<Shortcut> grabbed;
    bool grab(const Shortcut& s) override {
        grabbed << s;
        return true;
    }
    void ungrab(const Shortcut& s) override { grabbed.removeAll(s); }
    void press(const Shortcut& s) {
        // A shortcut that is not grabbed does nothing, as with a real key nobody listens for; the
        // manual-only test relies on this.
        if (grabbed.contains(s)) onReleased(s);
    }
};

// SetUp never assigns this one, so it has to equal the shortcut the pause action has by default.
// The other two are assigned there.
const Shortcut pauseKeys(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
const Shortcut uploadKeys(Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
const Shortcut settingsKeys(Qt::Key_Comma, Qt::ControlModifier | Qt::AltModifier);

// The icon's place, as the test sets it.
struct IconAt : IconFrameSource {
    explicit IconAt(const std::optional<QRect>& frame) : frame(frame) {}
    std::optional<QRect> iconFrame() const override { return frame; }
    // A reference, not a copy: when a test resets the fixture's icon, the controller sees it at
    // the next iconFrame(). The optional must outlive this object.
    const std::optional<QRect>& frame;
};

class HotkeyControllerTest : public vt::test::HomeTest {
protected:
    // Order matters: members are destroyed in reverse, so the controller goes before the
    // recording, state and keys it was built on, and icon outlives iconPlace, which refers to it.
    FakeRecording recording;
    AppState state;
    int uploads = 0, settingsOpened = 0;
    std::optional<QRect> icon = QRect(1000, 0, 24, 24);
    IconAt iconPlace{icon};
    std::shared_ptr<Grabber> grabber = std::make_shared<Grabber>();
    Preferences prefs; // the test home's, handed in
    GlobalHotKeys keys{prefs};
    std::unique_ptr<HotkeyController> controller;

    void SetUp() override {
        // Signed in from the start, since a signed-out state refuses the pause key.
        state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
        controller = std::make_unique<HotkeyController>(recording, state, keys);
        controller->setIconFrameSource(&iconPlace);
        QObject::connect(controller.get(), &HotkeyController::uploadFileRequested, [this] { ++uploads; });
        QObject::connect(controller.get(), &HotkeyController::settingsRequested, [this] { ++settingsOpened; });
        // The fake goes in before install() and the shortcuts, so that what they grab lands in its
        // list.
        keys.setGrabber(grabber);
        controller->install();
        keys.setShortcut(QStringLiteral("uploadFile"), uploadKeys);
        keys.setShortcut(QStringLiteral("showSettings"), settingsKeys);
    }
    QString toast() const { return controller->hud().text(); }
};

TEST_F(HotkeyControllerTest, PauseKeyPausesThenResumesWithItsToasts) {
    grabber->press(pauseKeys);
    EXPECT_EQ(recording.pauses, 1);
    EXPECT_EQ(recording.userPaused, true);
    EXPECT_EQ(toast(), QStringLiteral("녹음 일시정지"));
    EXPECT_TRUE(controller->hud().isVisible());
    // 8 px below the icon, centred on it.
    EXPECT_EQ(controller->hud().panel()->pos(), QPoint(1012 - 110, 24 + 8));
    // The same key again: the recording is now paused by the user, so it resumes.
    grabber->press(pauseKeys);
    EXPECT_EQ(recording.resumes, 1);
    EXPECT_EQ(recording.userPaused, false);
    EXPECT_EQ(toast(), QStringLiteral("녹음 재개"));

    // In the error state the key means retry: it counts as a resume, and the latch stays false
    // instead of turning to paused.
    recording.publish(RecordingState::error(QStringLiteral("마이크 없음")));
    grabber->press(pauseKeys);
    EXPECT_EQ(recording.resumes, 2);
    EXPECT_EQ(recording.userPaused, false);
    EXPECT_EQ(toast(), QStringLiteral("다시 시도"));
}

TEST_F(HotkeyControllerTest, RefusalsLeaveTheRecordingAndTheLatchAlone) {
    state.setSignInRequired(true, std::nullopt);
    grabber->press(pauseKeys);
    EXPECT_EQ(toast(), QStringLiteral("로그인 후 사용할 수 있습니다"));
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    state.setManualRecording(true);
    // Paused is a state in which the key would otherwise resume, so the zero counts below show
    // that the manual recording blocked it.
    recording.current = RecordingState::paused();
    grabber->press(pauseKeys);
    EXPECT_EQ(toast(), QStringLiteral("수동 녹음 중에는 쓸 수 없습니다"));
    EXPECT_EQ(recording.pauses + recording.resumes, 0);
    // Still unset, which differs from false: a refused press must not write the latch at all.
    EXPECT_FALSE(recording.userPaused.has_value());

    // Upload: the first check that holds speaks.
    state.setManualRecording(false);
    state.setPrepareOpen(true);
    // Both obstacles hold at once, so the toast tells which is checked first: the open window,
    // then the transcription.
    state.setTranscribing(true);
    grabber->press(uploadKeys);
    EXPECT_EQ(toast(), QStringLiteral("이미 캡처 창이 열려 있습니다"));
    state.setPrepareOpen(false);
    grabber->press(uploadKeys);
    EXPECT_EQ(toast(), QStringLiteral("전사 중입니다"));
    EXPECT_EQ(uploads, 0);
    state.setTranscribing(false);
    grabber->press(uploadKeys);
    EXPECT_EQ(uploads, 1);

    // Settings open even while signed out.
    state.setSignInRequired(true, std::nullopt);
    grabber->press(settingsKeys);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(HotkeyControllerTest, ManualOnlyModeRetiresThePauseKey) {
    controller->applyMode(RecordingMode::manualOnly);
    EXPECT_FALSE(grabber->grabbed.contains(pauseKeys));
    // The upload and settings keys stay grabbed; only the pause key is given up, and going back to
    // always grabs it again.
    grabber->press(pauseKeys);
    EXPECT_EQ(recording.pauses, 0);
    grabber->press(settingsKeys);
    EXPECT_EQ(settingsOpened, 1);
    controller->applyMode(RecordingMode::always);
    EXPECT_TRUE(grabber->grabbed.contains(pauseKeys));
}

TEST_F(HotkeyControllerTest, WithoutAnIconTheToastSitsTopRight) {
    // Reaches the controller through IconAt's reference, so no new source has to be set.
    icon.reset();
    grabber->press(pauseKeys);
    const QRect area(0, 0, 1280, 800);
    EXPECT_EQ(HotkeyToast::position(std::nullopt, area, area), QPoint(1280 - 220 - 16, 16));
    // A 44 px strip kept free at the bottom does not move a toast placed from the top right: still
    // (1044, 16).
    EXPECT_EQ(HotkeyToast::position(std::nullopt, area, QRect(0, 0, 1280, 756)), QPoint(1280 - 220 - 16, 16));
    // An icon in the corner keeps the note whole on the screen.
    EXPECT_EQ(HotkeyToast::position(QRect(1250, 1, 22, 22), area, area), QPoint(1280 - 220, 31));
    // Centre 612 gives a left edge of 502, which fits. The corner icon above has its centre at
    // 1261 and would start at 1151 and end at 1371, past 1280, so it is pulled back to 1060.
    EXPECT_EQ(HotkeyToast::position(QRect(600, 0, 24, 24), area, area), QPoint(612 - 110, 32));
    EXPECT_EQ(controller->hud().panel()->size(), QSize(220, 36));
}

// The note stands off the item on the side away from its panel, 8 px from the item or from
// the panel's edge where the panel reaches further, and wholly in what the panels leave.
TEST(HotkeyToastPlace, OnTheFreeSideOfThePanelAtEachEdge) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* panel;
        QRect free, item;
        QPoint at;
    };
    // First row: the item ends at 25 but the panel at 28, so y is 28 + 8 = 36, and x is 1711 - 110
    // = 1601. Plasma row: 1036 - 8 - 36 = 992. Left row: x is 48 + 8 = 56, and y centres on the
    // item, 1051 - 18 = 1033. Where free equals the screen, the item's own edge counts: 1056 - 8 -
    // 36 = 1012.
    const Case cases[] = {
        {"top, 28 px (trayer, GNOME)", QRect(0, 28, 1920, 1052), QRect(1700, 3, 22, 22), QPoint(1601, 36)},
        {"top, keeping no room", screen, QRect(1880, 2, 22, 22), QPoint(1700, 32)},
        {"bottom, 44 px (Plasma)", QRect(0, 0, 1920, 1036), QRect(1692, 1047, 22, 22), QPoint(1593, 992)},
        {"bottom, keeping no room (trayer)", screen, QRect(1880, 1056, 22, 22), QPoint(1700, 1012)},
        {"left, 48 px", QRect(48, 0, 1872, 1080), QRect(13, 1040, 22, 22), QPoint(56, 1033)},
        {"right, 48 px", QRect(0, 0, 1872, 1080), QRect(1885, 500, 22, 22), QPoint(1644, 493)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        const QPoint at = HotkeyToast::position(c.item, screen, c.free);
        EXPECT_EQ(at, c.at);
        // Tests the whole note, not just its corner, against the room the panel leaves.
        EXPECT_TRUE(c.free.contains(QRect(at, QSize(HotkeyToast::width, HotkeyToast::height))));
    }
}

} // namespace
