#include "Vellumtape/Widgets/KdePalette.h"

#include "tests/support/Await.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::spinUntil;

namespace {

// The colour groups of kdeglobals that the palette reads, as Plasma writes Breeze and
// Breeze Dark.
QByteArray scheme(bool dark) {
    const QByteArray window = dark ? "42,46,50" : "239,240,241", windowText = dark ? "252,252,252" : "35,38,41";
    const QByteArray view = dark ? "27,30,32" : "255,255,255", button = dark ? "49,54,59" : "252,252,252";
    return "[Colors:Button]\nBackgroundNormal=" + button + "\nForegroundNormal=" + windowText +
           "\n\n[Colors:Selection]\nBackgroundNormal=61,174,233\nForegroundNormal=255,255,255\n\n[Colors:View]\nBackgroundNormal=" +
           view + "\nBackgroundAlternate=" + (dark ? "35,38,41" : "247,247,247") + "\nForegroundNormal=" + windowText +
           "\nForegroundLink=41,128,185\n\n[Colors:Window]\nBackgroundNormal=" + window + "\nForegroundNormal=" + windowText + "\n";
}

// Writes as KConfig does: a new file put in place of the old one.
void writeScheme(const QString& path, bool dark) {
    QFile f(path + QStringLiteral(".new"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(scheme(dark));
    f.close();
    QFile::remove(path);
    ASSERT_TRUE(QFile::rename(f.fileName(), path));
}

} // namespace

// The roles come from the scheme's groups; a file without a scheme leaves the palette.
TEST(KdePalette, ReadsTheSchemesRoles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kdeglobals"));
    writeScheme(path, true);
    const QPalette fallback;
    const QPalette p = KdePalette::read(path, fallback);
    EXPECT_EQ(p.color(QPalette::Window), QColor(42, 46, 50));
    EXPECT_EQ(p.color(QPalette::WindowText), QColor(252, 252, 252));
    EXPECT_EQ(p.color(QPalette::Base), QColor(27, 30, 32));
    EXPECT_EQ(p.color(QPalette::Button), QColor(49, 54, 59));
    EXPECT_EQ(p.color(QPalette::Highlight), QColor(61, 174, 233));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Window), QColor(42, 46, 50));
    EXPECT_EQ(p.color(QPalette::Link), QColor(41, 128, 185));
    EXPECT_EQ(KdePalette::read(dir.filePath(QStringLiteral("none")), fallback), fallback);
}

// Breeze switched to Breeze Dark and back while the program runs: the application's
// palette follows each switch, and a label shown on it hears of it.
TEST(KdePalette, FollowsASchemeSwitchedWhileRunning) {
    const QPalette before = QApplication::palette();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kdeglobals"));
    writeScheme(path, false);
    QApplication::setPalette(KdePalette::read(path, before));
    QObject owner;
    KdePalette::follow(path, &owner);
    QLabel label(QStringLiteral("지금"));
    label.show();
    for (const bool dark : {true, false, true}) {
        SCOPED_TRACE(dark);
        writeScheme(path, dark);
        const QColor wanted = dark ? QColor(42, 46, 50) : QColor(239, 240, 241);
        EXPECT_TRUE(spinUntil([&] { return QApplication::palette().color(QPalette::Window) == wanted; }));
        EXPECT_TRUE(spinUntil([&] { return label.palette().color(QPalette::Window) == wanted; }));
    }
    QApplication::setPalette(before);
}
