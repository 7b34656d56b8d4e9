#include "tests/support/TestHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Nothing a test does may touch the real home folder.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vt::test::TestHome processHome;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
