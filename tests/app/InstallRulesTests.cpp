#include "Platform/System/AppIcon.h"
#include "Platform/System/LoginItem.h"
#include "VellumtapeCore/Update/InstalledFolder.h"
#include "tests/support/ReleaseFixtures.h"
#include "tests/support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace vt;
using namespace vt::test;

// The install rules of this build lay out a folder that the self-update takes for the
// app's own, and the same install into a prefix that other programs share is not.
TEST(InstallRulesTest, TheInstalledFolderIsTheAppsOwnAndASharedPrefixIsNot) {
    struct Case {
        const char* name;
        QStringList extraArguments;
        QByteArray otherProgram; // a file of another program in the prefix beforehand
        bool own;
    };
    const std::vector<Case> cases{
        {"the release's component", {QStringLiteral("--component"), QStringLiteral("vellumtape")}, {}, true},
        {"a plain install", {}, {}, true},
        {"a plain install into ~/.local", {}, "bin/yt-dlp", false},
        {"the component into /usr/local",
         {QStringLiteral("--component"), QStringLiteral("vellumtape")},
         "share/man/man1/tar.1.gz",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("prefix"));
        if (!c.otherProgram.isEmpty()) writeFile(folder + QLatin1Char('/') + QString::fromUtf8(c.otherProgram), "x");
        QByteArray err;
        ASSERT_TRUE(runTool(QStringLiteral(VT_CMAKE_COMMAND),
                            QStringList{QStringLiteral("--install"), QStringLiteral(VT_BINARY_DIR),
                                        QStringLiteral("--prefix"), folder} +
                                c.extraArguments,
                            {}, nullptr, &err))
            << err.toStdString();
        ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/bin/vellumtape")));
        ASSERT_TRUE(QFile::exists(folder + QLatin1Char('/') + QLatin1String(InstalledFolder::markerPath)));
        const auto refusal = InstalledFolder::refusal(folder);
        EXPECT_EQ(!refusal, c.own) << (refusal ? refusal->toStdString() : std::string());
        if (!c.own) continue;
        // Packed as a release, the same folder passes the check an update makes of what
        // it unpacked: exactly the marked files, the program's version among them.
        const auto releaseRefusal = InstalledFolder::releaseRefusal(folder);
        EXPECT_FALSE(releaseRefusal) << releaseRefusal->toStdString();
        EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + QLatin1String(InstalledFolder::versionPath)));
        EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/bin/vellumtape-update-swap")).isExecutable());
    }
}

// The updater's exchange tool, as installed: two folders trade places in one step, and a
// failure changes nothing and says why.
TEST(InstallRulesTest, TheInstalledExchangeToolSwapsTwoFolders) {
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    QByteArray err;
    ASSERT_TRUE(runTool(QStringLiteral(VT_CMAKE_COMMAND),
                        {QStringLiteral("--install"), QStringLiteral(VT_BINARY_DIR), QStringLiteral("--prefix"), prefix,
                         QStringLiteral("--component"), QStringLiteral("vellumtape")},
                        {}, nullptr, &err))
        << err.toStdString();
    const QString tool = prefix + QStringLiteral("/bin/vellumtape-update-swap");
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    writeTinyApp(a, QStringLiteral("1.0.0"));
    writeTinyApp(b, QStringLiteral("1.1.0"));
    ASSERT_TRUE(runTool(tool, {a, b}, {}, nullptr, &err)) << err.toStdString();
    EXPECT_EQ(versionOfTinyApp(a), QStringLiteral("1.1.0"));
    EXPECT_EQ(versionOfTinyApp(b), QStringLiteral("1.0.0"));

    const QString missing = dir.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(runTool(tool, {missing, a}, {}, nullptr, &err));
    EXPECT_TRUE(QString::fromUtf8(err).startsWith(QStringLiteral("vellumtape-update-swap: ") + missing))
        << err.toStdString();
    EXPECT_EQ(versionOfTinyApp(a), QStringLiteral("1.1.0"));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

namespace {

// The keys of a desktop entry's main group.
QMap<QString, QString> entryKeys(const QByteArray& text) {
    QMap<QString, QString> keys;
    bool inMain = false;
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) inMain = line == QLatin1String("[Desktop Entry]");
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inMain && eq > 0) keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

} // namespace

// What the desktop reads of an install: a menu entry that its own checker accepts, naming
// an icon installed at every hicolor size (each image of its folder's size) and as an SVG,
// and the window class the program's windows carry; the autostart entry the program writes
// passes the same checker and names the same icon.
TEST(InstallRulesTest, TheInstalledMenuEntryAndIconAreWhatTheDesktopLooksFor) {
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    QByteArray out, err;
    ASSERT_TRUE(runTool(QStringLiteral(VT_CMAKE_COMMAND),
                        {QStringLiteral("--install"), QStringLiteral(VT_BINARY_DIR), QStringLiteral("--prefix"), prefix},
                        {}, nullptr, &err))
        << err.toStdString();
    const QString entry = prefix + QStringLiteral("/share/applications/vellumtape.desktop");
    ASSERT_TRUE(runTool(QStringLiteral("desktop-file-validate"), {entry}, {}, &out, &err))
        << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.isEmpty() && err.isEmpty()) << out.toStdString() << err.toStdString(); // no hints either
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto keys = entryKeys(file.readAll());
    EXPECT_EQ(keys.value("Icon"), AppIcon::name);
    EXPECT_EQ(keys.value("StartupWMClass"), QStringLiteral("vellumtape")); // the windows' WM_CLASS
    EXPECT_EQ(keys.value("Terminal"), QStringLiteral("false"));
    EXPECT_EQ(QFileInfo(prefix + QStringLiteral("/bin/") + keys.value("Exec")).isExecutable(), true);
    EXPECT_FALSE(keys.value("Categories").isEmpty());
    for (const char* korean : {"GenericName", "Comment"})
        EXPECT_TRUE(keys.value(korean).contains(QRegularExpression(QStringLiteral("[가-힣]")))) << korean;

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        SCOPED_TRACE(size);
        const QImage image(prefix + QStringLiteral("/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppIcon::name));
        EXPECT_EQ(image.size(), QSize(size, size));
        // Drawn, not blank: the tile covers the middle and leaves the corners clear.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    }
    // The SVG as GNOME Shell's icon theme reads it: gdk-pixbuf picks its loader by the file's
    // first bytes, and an SVG that opens with a long comment reads to it as plain XML.
    const QString svg = prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/vellumtape.svg");
    ASSERT_TRUE(QFile::exists(svg));
    const QString rendered = dir.filePath(QStringLiteral("icon.png"));
    ASSERT_TRUE(runTool(QStringLiteral("gdk-pixbuf-thumbnailer"), {QStringLiteral("-s"), QStringLiteral("64"), svg, rendered},
                        {}, &out, &err))
        << out.toStdString() << err.toStdString();
    const QImage thumbnail(rendered);
    ASSERT_EQ(thumbnail.size(), QSize(64, 64));
    EXPECT_EQ(qAlpha(thumbnail.pixel(32, 32)), 255);
    EXPECT_EQ(qAlpha(thumbnail.pixel(0, 0)), 0);
    // The same images are built into the program for its windows.
    for (int size : {16, 32, 48, 256})
        EXPECT_FALSE(AppIcon::icon().pixmap(size).isNull()) << size;

    const QString autostart = dir.filePath(QStringLiteral("vellumtape.desktop"));
    writeFile(autostart, LoginItem::desktopEntry(prefix + QStringLiteral("/bin/vellumtape")));
    ASSERT_TRUE(runTool(QStringLiteral("desktop-file-validate"), {autostart}, {}, &out, &err))
        << out.toStdString() << err.toStdString();
    QFile written(autostart);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(entryKeys(written.readAll()).value("Icon"), keys.value("Icon"));
}
