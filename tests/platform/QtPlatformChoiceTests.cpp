/*
 * Pins down when the xcb platform is picked: a blank platform setting together with an X display
 * that answers. The choice is tested with the probe's result passed in as a flag, so that table
 * needs no X server, while the probe itself is tried against a real one.
 */
#include "Platform/System/QtPlatformChoice.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>

using namespace vt;

namespace {

struct PlatformCase {
    const char* what;
    QtPlatformChoice::Environment env;
    bool xAnswers;
    std::optional<QByteArray> expected;
};

} // namespace

TEST(QtPlatformChoiceTest, RunsOnXcbWheneverAnXDisplayAnswersAndTheUserChoseNothing) {
    const PlatformCase cases[] = {
        {"XWayland under a Wayland session", {"", ":0"}, true, QByteArray("xcb")},
        {"a plain X11 session", {"", ":1"}, true, QByteArray("xcb")},
        {"the user's own choice is kept", {"wayland", ":0"}, true, std::nullopt},
        {"also an offscreen run", {"offscreen", ":0"}, true, std::nullopt},
        {"a DISPLAY that does not answer", {"", ":7"}, false, std::nullopt},
        {"a Wayland session without X", {"", ""}, false, std::nullopt},
        {"blank setting counts as unset", {"  ", ":0"}, true, QByteArray("xcb")},
    };
    // nullopt means that no platform is imposed. EXPECT lets the loop go on after a mismatch, so
    // c.what has to name the row.
    for (const PlatformCase& c : cases)
        EXPECT_EQ(QtPlatformChoice::chosen(c.env, c.xAnswers), c.expected) << c.what;
}

TEST(QtPlatformChoiceTest, AnXDisplayAnswersOnlyWhereAServerListens) {
    const QByteArray display = qgetenv("VT_TEST_DISPLAY"); // the X server of scripts/run-tests
    if (display.isEmpty()) GTEST_SKIP() << "no X server (VT_TEST_DISPLAY)";
    EXPECT_TRUE(QtPlatformChoice::xDisplayAnswers(display));
    EXPECT_FALSE(QtPlatformChoice::xDisplayAnswers(":4711"));
    EXPECT_FALSE(QtPlatformChoice::xDisplayAnswers(""));
}
