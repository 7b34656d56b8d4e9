/*
 * Runs the generated install command in a real bash against archives and folders made under a test
 * home, then checks what is left on disk. The fixture packs releases with chosen file times, runs
 * the command and reads small files back. The installed program is a shell script that writes its
 * version into a file, which shows both that it started and which release it came from. The last
 * test checks the path helpers without a shell.
 */
#include "VellumtapeCore/Update/ManualInstallCommand.h"

#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;

namespace {

// A download folder with release archives, each a folder vellumtape-<version> whose
// program leaves a mark when it starts, and an installed folder to replace.
class ManualInstallCommandTest : public vt::test::HomeTest {
protected:
    // Both paths hold a space, and the install path an apostrophe too, so a path that is not
    // quoted properly breaks the command.
    QString downloads = home->root() + QStringLiteral("/받은 파일");
    QString folder = home->root() + QStringLiteral("/it's opt/vellumtape");

    // Packs one release and dates its archive. The assertions leave only this helper when they
    // fail, not the test that called it.
    void release(const QString& version, const QDateTime& at) {
        const QString stage = home->root() + QStringLiteral("/stage");
        const QString top = QStringLiteral("vellumtape-") + version;
        ASSERT_TRUE(QDir().mkpath(stage + u'/' + top + QStringLiteral("/bin")));
        QFile program(stage + u'/' + top + QStringLiteral("/bin/vellumtape"));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script finds its place from $0, so the mark lands in the release's top folder:
        // bin/vellumtape writes bin/../started.
        program.write("#!/bin/sh\necho " + version.toUtf8() + " > \"$(dirname \"$0\")/../started\"\n");
        program.close();
        program.setPermissions(program.permissions() | QFile::ExeOwner);
        ASSERT_TRUE(QDir().mkpath(downloads));
        const QString archive = downloads + u'/' + top + QStringLiteral("-linux-x86_64.tar.xz");
        ASSERT_EQ(QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-cJf"), archive, QStringLiteral("-C"), stage, top}), 0);
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The time is set after tar has written the archive, since writing would date it anew;
        // setFileTime also needs the file open.
        ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
        QDir(stage).removeRecursively();
    }
    // Uses EXPECT because ASSERT needs a function that returns void.
    int run() {
        QProcess shell;
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), ManualInstallCommand::command(folder, downloads)});
        EXPECT_TRUE(shell.waitForFinished(60000));
        return shell.exitCode();
    }
    // A missing file and an empty one both read as an empty string, so callers can poll with it.
    static QString read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
};

} // namespace

// The newest archive replaces the folder, the old one stays beside it as ".old", and the new
// program starts; paths with spaces and quotes pass through.
TEST_F(ManualInstallCommandTest, UnpacksTheNewestReleaseKeepsTheOldFolderAndStartsIt) {
    const QDateTime now = QDateTime::currentDateTime();
    release(QStringLiteral("1.4.0"), now);
    // Packed last but dated two days back: by file time 1.4.0 is the newest, by order of creation
    // it would be this one.
    release(QStringLiteral("1.3.0"), now.addDays(-2));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    QFile marker(folder + QStringLiteral("/was-here"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // A backup from an earlier update is already there. It has to be replaced, not merged with or
    // nested into, so stale must vanish and was-here lie directly in the .old folder.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral(".old/stale")));

    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/bin/vellumtape")));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral(".old/was-here")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral(".old/stale")));
    EXPECT_FALSE(QFile::exists(QFileInfo(folder).absolutePath() + QStringLiteral("/vellumtape-1.4.0")));
    // The shell may exit before the started program has written its mark, and the redirection
    // creates the file empty first, so the test waits for content.
    ASSERT_TRUE(vt::test::spinUntil([&] { return !read(folder + QStringLiteral("/started")).isEmpty(); }));
    EXPECT_EQ(read(folder + QStringLiteral("/started")), QStringLiteral("1.4.0"));
}

// Without an archive nothing is moved: the installed folder stays where it was.
TEST_F(ManualInstallCommandTest, WithoutAnArchiveTheInstalledFolderStays) {
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(downloads));
    EXPECT_NE(run(), 0);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/bin")).exists());
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".old")));
}

TEST(ManualInstallCommand, FolderAndShownPaths) {
    // A build tree or a shared prefix is no folder of its own: the usual place instead.
    EXPECT_EQ(ManualInstallCommand::installFolder({}), QDir::homePath() + QStringLiteral("/.local/opt/vellumtape"));
    EXPECT_EQ(ManualInstallCommand::installFolder(QStringLiteral("/usr")), QDir::homePath() + QStringLiteral("/.local/opt/vellumtape"));
    EXPECT_EQ(ManualInstallCommand::shown(QDir::homePath() + QStringLiteral("/.local/opt/vellumtape")),
              QStringLiteral("~/.local/opt/vellumtape"));
    EXPECT_EQ(ManualInstallCommand::shown(QStringLiteral("/opt/vellumtape")), QStringLiteral("/opt/vellumtape"));
    // Inside single quotes the shell has no escape, so the quoting closes them, adds an escaped
    // apostrophe and opens them again: 'it'\''s'.
    EXPECT_EQ(ManualInstallCommand::quoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}
