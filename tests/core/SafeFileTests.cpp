/*
 * Checks the file helpers against a real file system: atomic writes, reads limited to regular
 * files, recursive deletion and owner-only folders. Each test builds a small tree under the test
 * home's root, often with a link or a FIFO where a plain file or folder is expected, calls the
 * helper and inspects names, modes and contents. Writing and folder creation refuse by throwing
 * FileSystemError, reads by an empty optional, predicates by false.
 */
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vt;

namespace {

class SafeFileTest : public vt::test::HomeTest {
protected:
    QString path(const QString& name) const { return home->root() + u'/' + name; }
    static mode_t modeOf(const QString& p) {
        // lstat describes a link itself, so a link standing in for the file cannot pass with its
        // target's mode. The struct starts zeroed, so a path that cannot be examined yields mode 0
        // and fails the comparisons with 0600 and 0700.
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        // Drops the file type bits and keeps the permission bits, so a regular file of mode
        // 0100600 compares as 0600.
        return st.st_mode & 07777;
    }
    // Hidden and System are needed because QDir otherwise leaves out dot files and, on Unix, FIFOs
    // and broken links; a leftover temporary with a leading dot would go unnoticed.
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(SafeFileTest, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    const QString file = path(QStringLiteral("a.json"));
    writeFileAtomically(file, "first");
    writeFileAtomically(file, "second, longer");
    EXPECT_EQ(readRegularFile(file).value_or("?"), QByteArray("second, longer"));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(entries(home->root()).filter(QStringLiteral(".tmp-")), QStringList());
}

TEST_F(SafeFileTest, FailedWriteThrowsAndKeepsNothingBehind) {
    const QString missingFolder = path(QStringLiteral("nope/a.json"));
    EXPECT_THROW(writeFileAtomically(missingFolder, "x"), FileSystemError);
    // A folder standing where the file should be: the rename fails, the folder stays.
    const QString blocked = path(QStringLiteral("blocked"));
    // The inner folder is a marker: had the failed write removed or replaced blocked, it would be
    // gone.
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_THROW(writeFileAtomically(blocked, "x"), FileSystemError);
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(entries(home->root()).filter(QStringLiteral(".tmp-")), QStringList());
}

TEST_F(SafeFileTest, WriteOverASymlinkReplacesTheLinkNotItsTarget) {
    const QString target = path(QStringLiteral("target"));
    vt::test::writeFile(target, "keep");
    const QString link = path(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    writeFileAtomically(link, "new");
    EXPECT_EQ(readRegularFile(target).value_or("?"), QByteArray("keep"));
    // readRegularFile refuses links, so getting the new bytes through this name also proves that a
    // regular file now stands where the link was.
    EXPECT_EQ(readRegularFile(link).value_or("?"), QByteArray("new"));
}

TEST_F(SafeFileTest, ReadsOnlyRegularFilesWithoutBlocking) {
    const QString fifo = path(QStringLiteral("chunk-1.m4a"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(readRegularFile(fifo));  // would block forever if opened for reading
    EXPECT_FALSE(isRegularFile(fifo));

    const QString file = vt::test::writeFile(path(QStringLiteral("f")), "12345");
    const QString link = path(QStringLiteral("l"));
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(readRegularFile(link));
    EXPECT_FALSE(isRegularFile(link));
    EXPECT_FALSE(readRegularFile(QStringLiteral("/dev/zero")));
    EXPECT_FALSE(readRegularFile(path(QStringLiteral("missing"))));
    // The limit is inclusive and nothing is cut to fit: five bytes against a limit of 4 give no
    // result, against 5 the whole content.
    EXPECT_FALSE(readRegularFile(file, 4));
    EXPECT_EQ(readRegularFile(file, 5).value_or("?"), QByteArray("12345"));
}

TEST_F(SafeFileTest, RecursiveDeleteNeverFollowsLinks) {
    const QString outside = path(QStringLiteral("outside"));
    vt::test::writeFile(outside + QStringLiteral("/precious.m4a"), "audio");
    const QString tree = path(QStringLiteral("tree"));
    vt::test::writeFile(tree + QStringLiteral("/sub/file"), "x");
    // One link to a folder inside sub and one to a file at the top of the tree, so both kinds are
    // met, at different depths.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(tree + "/sub/linkdir").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/precious.m4a").constData(),
                        QFile::encodeName(tree + "/linkfile").constData()), 0);

    EXPECT_TRUE(removeRecursively(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readRegularFile(outside + QStringLiteral("/precious.m4a")).value_or("?"), QByteArray("audio"));

    // A symlinked root is removed itself.
    const QString rootLink = path(QStringLiteral("rootlink"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(rootLink).constData()), 0);
    EXPECT_TRUE(removeRecursively(rootLink));
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/precious.m4a")).isFile());
    // A path that is already absent counts as success, so a caller need not check first.
    EXPECT_TRUE(removeRecursively(path(QStringLiteral("never-there"))));
}

TEST_F(SafeFileTest, PrivateFolderIsCreatedOrTightenedAndRefusesLinks) {
    const QString folder = path(QStringLiteral("a/b/c"));
    ensurePrivateFolder(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ensurePrivateFolder(folder);
    EXPECT_EQ(modeOf(folder), 0700u);

    // The link points at a folder that already has mode 0700, so being a link is the only ground
    // for refusing it.
    const QString link = path(QStringLiteral("folderlink"));
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_THROW(ensurePrivateFolder(link), FileSystemError);
    const QString file = vt::test::writeFile(path(QStringLiteral("plain")), "");
    EXPECT_THROW(ensurePrivateFolder(file), FileSystemError);
}

// Every folder it has to make on the way is the owner's alone, whatever the umask; a
// folder that was there before keeps its mode, and only the last one is tightened.
TEST_F(SafeFileTest, PrivateFolderMakesEveryMissingLevelOwnerOnly) {
    // The umask belongs to the whole process, so the old value is kept and put back before the
    // checks. With 022 a plain mkdir asking for 0777 gives 0755, which the 0700 checks below would
    // catch.
    const mode_t oldMask = ::umask(022);
    QDir().mkpath(path(QStringLiteral("shared")));
    ::chmod(QFile::encodeName(path(QStringLiteral("shared"))).constData(), 0755);
    ensurePrivateFolder(path(QStringLiteral("shared/cache/vellumtape/update")));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(path(QStringLiteral("shared"))), 0755u);
    for (const char* made : {"shared/cache", "shared/cache/vellumtape", "shared/cache/vellumtape/update"})
        EXPECT_EQ(modeOf(path(QString::fromLatin1(made))), 0700u) << made;
}

// A folder of ours reached only through folders of ours: a link anywhere on the way from
// the top down is refused, and so is a path outside the top.
TEST_F(SafeFileTest, RealFolderBelowRefusesALinkOnTheWay) {
    QDir().mkpath(path(QStringLiteral("top/a/b")));
    QDir().mkpath(path(QStringLiteral("elsewhere/b")));
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(path(QStringLiteral("top/link"))).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("top"))).constData(),
                        QFile::encodeName(path(QStringLiteral("toplink"))).constData()), 0);
    // Both paths are relative to the home root, and the top counts as below itself. top/link/b
    // resolves to a real folder, so testing only the last component would accept it; topx/a starts
    // with the same letters as top without lying inside it, which a bare string prefix test would
    // miss.
    const struct {
        const char* top;
        const char* path;
        bool real;
    } cases[] = {
        {"top", "top", true},          {"top", "top/a", true},          {"top", "top/a/b", true},
        {"top", "top/link", false},    {"top", "top/link/b", false},    {"top", "top/missing", false},
        {"toplink", "toplink/a", false}, {"top", "elsewhere/b", false}, {"top", "topx/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isRealFolderBelow(path(QString::fromLatin1(c.top)), path(QString::fromLatin1(c.path))), c.real)
            << c.top << " → " << c.path;
}

} // namespace
