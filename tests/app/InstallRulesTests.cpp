#include "Update/InstalledFolder.h"
#include "support/ReleaseFixtures.h"
#include "support/TestHome.h"

#include <QFile>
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
    }
}
