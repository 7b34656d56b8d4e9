#include "Platform/System/LoginItem.h"
#include "Platform/System/MenuEntry.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::writeFile;

namespace {

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's own entry, as the install rules lay it out.
QByteArray shippedEntry() { return read(QStringLiteral(VT_TEST_SOURCE_DIR "/../DesktopEntry/vellumtape.desktop")); }

// A folder laid out as `cmake --install` does (program, entry, two icon sizes), and the
// user's folders beside it.
struct Machine {
    QTemporaryDir dir;
    QString root = dir.path();
    MenuEntry::Places places{QString(), root + QStringLiteral("/home/.local/share"),
                             {root + QStringLiteral("/usr/share")},
                             root + QStringLiteral("/home/.config/autostart/vellumtape.desktop")};

    QString install(const QString& folder, const QByteArray& entry = shippedEntry(), const QByteArray& icon = "png 48") {
        writeFile(folder + QStringLiteral("/bin/vellumtape"), "program");
        writeFile(folder + QStringLiteral("/share/applications/vellumtape.desktop"), entry);
        writeFile(folder + QStringLiteral("/share/icons/hicolor/48x48/apps/vellumtape.png"), icon);
        writeFile(folder + QStringLiteral("/share/icons/hicolor/scalable/apps/vellumtape.svg"), "<svg/>");
        places.executable = folder + QStringLiteral("/bin/vellumtape");
        return places.executable;
    }
    QString entry() const { return places.userData + QStringLiteral("/applications/vellumtape.desktop"); }
    QString icon(const char* rel) const { return places.userData + QStringLiteral("/icons/hicolor/") + QLatin1String(rel); }
};

QStringList keys(const QByteArray& entry, const QString& key) {
    QStringList values;
    for (const QString& line : QString::fromUtf8(entry).split(u'\n'))
        if (line.startsWith(key + u'=')) values << line.mid(key.size() + 1);
    return values;
}

} // namespace

// Started from its folder, the program lists itself by its absolute path, with its icons;
// started again, it finds nothing to change; moved or updated, it brings the copy up to
// date; and the copy keeps every other line of the install's entry.
TEST(MenuEntry, CopyStartsTheInstalledProgramAndFollowsMovesAndUpdates) {
    Machine m;
    const QString exe = m.install(m.root + QStringLiteral("/opt/vellumtape"));
    EXPECT_FALSE(m.places.executable.isEmpty());
    EXPECT_FALSE(MenuEntry::refresh(m.places).isEmpty());
    QByteArray copy = read(m.entry());
    EXPECT_EQ(keys(copy, QStringLiteral("Exec")), QStringList{exe});
    EXPECT_EQ(keys(copy, QStringLiteral("TryExec")), QStringList{exe});
    EXPECT_EQ(keys(copy, QLatin1String(MenuEntry::copiedFromKey)),
              QStringList{m.root + QStringLiteral("/opt/vellumtape/share/applications/vellumtape.desktop")});
    for (const char* key : {"Name", "GenericName", "Categories", "Keywords", "StartupWMClass"})
        EXPECT_EQ(keys(copy, QLatin1String(key)), keys(shippedEntry(), QLatin1String(key))) << key;
    // The icon by its path: a shell that read its icon themes before the user's icon folder
    // existed never looks there again.
    EXPECT_EQ(keys(copy, QStringLiteral("Icon")), QStringList{m.icon("scalable/apps/vellumtape.svg")});
    EXPECT_EQ(read(m.icon("48x48/apps/vellumtape.png")), "png 48");
    EXPECT_EQ(read(m.icon("scalable/apps/vellumtape.svg")), "<svg/>");
    EXPECT_TRUE(MenuEntry::refresh(m.places).isEmpty());

    // Moved into a folder whose path an Exec line must quote.
    ASSERT_TRUE(QDir().mkpath(m.root + QStringLiteral("/my apps")));
    ASSERT_TRUE(QDir().rename(m.root + QStringLiteral("/opt/vellumtape"), m.root + QStringLiteral("/my apps/vellumtape")));
    const QString moved = m.root + QStringLiteral("/my apps/vellumtape/bin/vellumtape");
    m.places.executable = moved;
    EXPECT_FALSE(MenuEntry::refresh(m.places).isEmpty());
    copy = read(m.entry());
    EXPECT_EQ(keys(copy, QStringLiteral("Exec")), QStringList{LoginItem::execArgument(moved)});
    EXPECT_EQ(keys(copy, QStringLiteral("TryExec")), QStringList{moved});

    // Updated in place: a new entry and a new icon.
    QByteArray newer = shippedEntry();
    newer.replace("Comment=", "Comment=새 판 ");
    m.install(m.root + QStringLiteral("/my apps/vellumtape"), newer, "png 48 v2");
    EXPECT_FALSE(MenuEntry::refresh(m.places).isEmpty());
    copy = read(m.entry());
    EXPECT_TRUE(keys(copy, QStringLiteral("Comment")).value(0).startsWith(QStringLiteral("새 판 ")));
    EXPECT_EQ(keys(copy, QStringLiteral("Exec")), QStringList{LoginItem::execArgument(moved)});
    EXPECT_EQ(read(m.icon("48x48/apps/vellumtape.png")), "png 48 v2");
}

// What stands at the entry's place: a user's own entry and a link are left as they are
// (and no icons are written for them); the trial's entry is replaced.
TEST(MenuEntry, LeavesAnEntryItDidNotWrite) {
    const struct {
        const char* name;
        QByteArray present;
        bool replaced;
    } cases[] = {
        {"user's own", "[Desktop Entry]\nType=Application\nName=내 녹음기\nExec=/home/kim/bin/vt --quiet\n", false},
        {"trial", "[Desktop Entry]\nName=vellumtape\nExec=/src/scripts/try-with-fakes /src/build --trial\nX-Vellumtape-Trial=true\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        const QString exe = m.install(m.root + QStringLiteral("/opt/vellumtape"));
        writeFile(m.entry(), c.present);
        MenuEntry::refresh(m.places);
        EXPECT_EQ(read(m.entry()) == c.present, !c.replaced);
        EXPECT_EQ(QFileInfo::exists(m.icon("48x48/apps/vellumtape.png")), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(keys(read(m.entry()), QStringLiteral("Exec")), QStringList{exe});
        }
    }
    Machine m;
    m.install(m.root + QStringLiteral("/opt/vellumtape"));
    writeFile(m.root + QStringLiteral("/elsewhere.desktop"), "[Desktop Entry]\nName=other\n");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m.entry()).absolutePath()));
    ASSERT_TRUE(QFile::link(m.root + QStringLiteral("/elsewhere.desktop"), m.entry()));
    MenuEntry::refresh(m.places);
    EXPECT_TRUE(QFileInfo(m.entry()).isSymLink());
    EXPECT_EQ(read(m.root + QStringLiteral("/elsewhere.desktop")), "[Desktop Entry]\nName=other\n");
}

// Where the desktops read the install's own entry (a package in a system data folder), no
// copy is kept: an earlier one of ours goes, so it cannot hide the package's; a build tree
// or a lone program writes nothing.
TEST(MenuEntry, NoCopyWhereTheDesktopsSeeTheInstallOrForABuild) {
    Machine m;
    m.install(m.root + QStringLiteral("/opt/vellumtape"));
    MenuEntry::refresh(m.places);
    ASSERT_TRUE(QFileInfo::exists(m.entry()));
    m.install(m.root + QStringLiteral("/usr"));
    MenuEntry::refresh(m.places);
    EXPECT_FALSE(QFileInfo::exists(m.entry()));

    writeFile(m.entry(), "[Desktop Entry]\nName=mine\n");
    MenuEntry::refresh(m.places);
    EXPECT_EQ(read(m.entry()), "[Desktop Entry]\nName=mine\n");

    Machine build;
    writeFile(build.root + QStringLiteral("/build/share/applications/vellumtape.desktop"), shippedEntry());
    writeFile(build.root + QStringLiteral("/build/Vellumtape/vellumtape"), "program");
    build.places.executable = build.root + QStringLiteral("/build/Vellumtape/vellumtape");
    EXPECT_TRUE(MenuEntry::refresh(build.places).isEmpty());
    build.places.executable = build.root + QStringLiteral("/bin/vellumtape");
    EXPECT_TRUE(MenuEntry::refresh(build.places).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(build.entry()));
}

// The launch-at-login entry the program wrote runs the same absolute path after a move;
// one the user changed is left as it is.
TEST(MenuEntry, AutostartEntryFollowsTheProgram) {
    Machine m;
    const QString exe = m.install(m.root + QStringLiteral("/opt/vellumtape"));
    writeFile(m.places.autostartEntry, LoginItem::desktopEntry(m.root + QStringLiteral("/old/bin/vellumtape")));
    MenuEntry::refresh(m.places);
    EXPECT_EQ(read(m.places.autostartEntry), LoginItem::desktopEntry(exe));

    QByteArray edited = LoginItem::desktopEntry(m.root + QStringLiteral("/old/bin/vellumtape"));
    edited.replace("Terminal=false\n", "Terminal=false\nX-KDE-autostart-after=panel\n");
    writeFile(m.places.autostartEntry, edited);
    MenuEntry::refresh(m.places);
    EXPECT_EQ(read(m.places.autostartEntry), edited);
}

// A copy that cannot be written is a thrown error (the program only logs it).
TEST(MenuEntry, AnEntryThatCannotBeWrittenIsAThrownError) {
    Machine m;
    m.install(m.root + QStringLiteral("/opt/vellumtape"));
    writeFile(m.places.userData + QStringLiteral("/applications"), "not a folder");
    EXPECT_THROW(MenuEntry::refresh(m.places), Error);
}
