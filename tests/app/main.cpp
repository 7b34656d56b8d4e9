#include "tests/support/TestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The ctest entries that need a real X server (VT_TEST_XCB=1) run on the display of
    // scripts/run-tests; without one their tests skip on the offscreen platform.
    if (qEnvironmentVariable("VT_TEST_XCB") == QLatin1String("1") && !qEnvironmentVariableIsEmpty("VT_TEST_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", qgetenv("VT_TEST_DISPLAY"));
    }
    // Nothing a test does may touch the real home folder.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vt::test::TestHome processHome;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
