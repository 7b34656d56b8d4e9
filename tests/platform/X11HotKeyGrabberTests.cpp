#include "Platform/HotKeys/X11HotKeyGrabber.h"
#include "tests/support/Await.h"

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vt;

namespace {

// The X server of scripts/run-tests (VT_TEST_DISPLAY); the tests skip without one.
class X11HotKeyGrabberTest : public ::testing::Test {
protected:
    QByteArray display = qgetenv("VT_TEST_DISPLAY");
    xcb_connection_t* other = nullptr; // another program on the same display
    xcb_window_t root = 0;

    void SetUp() override {
        if (display.isEmpty()) GTEST_SKIP() << "no X server (VT_TEST_DISPLAY)";
        other = xcb_connect(display.constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(other));
        root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    }
    void TearDown() override {
        if (other) xcb_disconnect(other);
    }
    std::uint8_t keycode(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(other);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            other, xcb_get_keyboard_mapping(other, setup->min_keycode, std::uint8_t(count)), nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        std::uint8_t found = 0;
        for (int k = 0; k < count && !found; ++k)
            if (syms[k * reply->keysyms_per_keycode] == keysym) found = std::uint8_t(setup->min_keycode + k);
        std::free(reply);
        return found;
    }
    void fakeKey(std::uint8_t code, bool down) {
        xcb_test_fake_input(other, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(other);
    }
};

TEST_F(X11HotKeyGrabberTest, AClaimedShortcutReportsItsReleaseAndAHeldOneIsRefused) {
    auto grabber = X11HotKeyGrabber::connect(display);
    ASSERT_TRUE(grabber);
    QList<Shortcut> released;
    grabber->onReleased = [&](const Shortcut& s) { released << s; };

    // Another client holds Ctrl+Alt+F11: the claim is refused and nothing stays claimed.
    const std::uint8_t f11 = keycode(X11HotKeyGrabber::keysym(Qt::Key_F11));
    ASSERT_NE(f11, 0);
    xcb_generic_error_t* error = xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, f11, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    EXPECT_FALSE(grabber->grab(Shortcut(Qt::Key_F11, Qt::ControlModifier | Qt::AltModifier)));

    // Ctrl+Alt+Super+J is free: claimed, and pressing it (modifiers first, as a person
    // does) reports one release. (Ctrl+Alt with a function key switches consoles in the
    // server itself.)
    const Shortcut pause(Qt::Key_J, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    ASSERT_TRUE(grabber->grab(pause));
    const std::uint8_t ctrl = keycode(0xffe3), alt = keycode(0xffe9), super = keycode(0xffeb),
                       p = keycode(X11HotKeyGrabber::keysym(Qt::Key_J));
    ASSERT_TRUE(ctrl && alt && super && p);
    for (std::uint8_t k : {ctrl, alt, super, p}) fakeKey(k, true);
    for (std::uint8_t k : {p, super, alt, ctrl}) fakeKey(k, false);
    ASSERT_TRUE(vt::test::spinUntil([&] { return !released.isEmpty(); }));
    EXPECT_EQ(released, QList<Shortcut>{pause});

    // Given back: another client can now take it.
    grabber->ungrab(pause);
    error = xcb_request_check(other, xcb_grab_key_checked(other, 1, root,
                                                          XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4, p,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(error, nullptr);
    std::free(error);
}

// A shortcut's action may run a dialog's nested loop, and what happens in it may end the
// grabber (a new X connection taken in its place): nothing of the ended grabber is used
// after the action returns.
TEST_F(X11HotKeyGrabberTest, AnActionWithANestedLoopMayEndTheGrabber) {
    std::shared_ptr<X11HotKeyGrabber> grabber = X11HotKeyGrabber::connect(display);
    ASSERT_TRUE(grabber);
    const Shortcut upload(Qt::Key_U, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    ASSERT_TRUE(grabber->grab(upload));
    int actions = 0;
    grabber->onReleased = [&](const Shortcut&) {
        ++actions;
        QEventLoop dialog;
        QTimer::singleShot(0, &dialog, [&] {
            grabber.reset(); // ungrabs and closes its connection
            dialog.quit();
        });
        dialog.exec();
    };
    const std::uint8_t ctrl = keycode(0xffe3), alt = keycode(0xffe9), super = keycode(0xffeb),
                       u = keycode(X11HotKeyGrabber::keysym(Qt::Key_U));
    ASSERT_TRUE(ctrl && alt && super && u);
    for (std::uint8_t k : {ctrl, alt, super, u}) fakeKey(k, true);
    for (std::uint8_t k : {u, super, alt, ctrl}) fakeKey(k, false);
    ASSERT_TRUE(vt::test::spinUntil([&] { return actions == 1; }));
    EXPECT_FALSE(grabber);
}

} // namespace
