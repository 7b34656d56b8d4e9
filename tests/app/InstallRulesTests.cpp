#include "Update/InstalledFolder.h"
#include "support/ReleaseFixtures.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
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
