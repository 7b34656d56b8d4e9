/*
 * Checks how InstalledFolder decides, from the list in the marker file
 * share/vellumtape/install-root, whether a folder holds the app and nothing else. Each case builds
 * a tiny app in a new temporary folder, changes one thing and then asks two questions about the
 * same state: refusal for an installed folder and the stricter releaseRefusal for an unpacked
 * release. Both give a reason when they refuse and an empty optional when they accept. The second
 * test asks isOwn about paths that are missing, empty or links.
 */
#include "VellumtapeCore/Update/InstalledFolder.h"
#include "tests/support/ReleaseFixtures.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace vt;
using namespace vt::test;

namespace {

// Gives the folder's marker the list of a test case: one path per line, relative to the folder,
// each ended by a line feed.
void mark(const QString& folder, const QByteArray& lines) {
    writeFile(folder + QStringLiteral("/share/vellumtape/install-root"), lines);
}

} // namespace

// Extra entries, entries of the wrong type and marker lines that are not plain relative paths lead
// to a refusal. Listed files that are missing do not, so a damaged installation still counts as
// the app's own.
TEST(InstalledFolderTest, OnlyAFolderHoldingNothingButItsMarkedFilesIsOurs) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> change; // applied to a tiny installed app
        bool own;
        // Whether an unpacked release of that shape would be installed: only what its
        // marker lists exactly, with no setuid or setgid bit.
        bool release = false;
    };
    // Cases that rewrite the marker start from these lines, so the app's two files stay listed and
    // the line they add decides the result. The marker does not list itself and is accepted all
    // the same.
    const QByteArray listed = "bin/vellumtape\nshare/vellumtape/VERSION\n";
    const std::vector<Case> cases{
        {"as installed", [](const QString&) {}, true, true},
        {"a listed file gone", [](const QString& f) { QFile::remove(f + QStringLiteral("/share/vellumtape/VERSION")); },
         true},
        {"no marker", [](const QString& f) { QFile::remove(f + QStringLiteral("/share/vellumtape/install-root")); },
         false},
        {"marker is a folder",
         [](const QString& f) {
             // The file has to go first, as mkpath cannot make a folder where a file has the same
             // name.
             QFile::remove(f + QStringLiteral("/share/vellumtape/install-root"));
             QDir().mkpath(f + QStringLiteral("/share/vellumtape/install-root"));
         },
         false},
        // A prefix that other programs share: ~/.local, /usr/local.
        {"another program in bin", [](const QString& f) { writeFile(f + QStringLiteral("/bin/yt-dlp"), "x"); }, false},
        {"another program's folder", [](const QString& f) { writeFile(f + QStringLiteral("/lib/libfoo.so.1"), "x"); },
         false},
        {"an empty folder of another program", [](const QString& f) { QDir().mkpath(f + QStringLiteral("/include")); },
         false},
        {"a hidden file at the top", [](const QString& f) { writeFile(f + QStringLiteral("/.keep"), ""); }, false},
        // ~/.local/share/vellumtape is also where the app keeps its recordings.
        {"our own data beside the resources",
         [](const QString& f) { writeFile(f + QStringLiteral("/share/vellumtape/archive/2026-12-16/a.m4a"), "x"); },
         false},
        {"a listed name that is a symlink",
         [](const QString& f) {
             // QFile::link does not replace an existing file, hence the removal. The name is still
             // listed, so only the type of the entry can give it away.
             QFile::remove(f + QStringLiteral("/share/vellumtape/VERSION"));
             QFile::link(QStringLiteral("/etc/hostname"), f + QStringLiteral("/share/vellumtape/VERSION"));
         },
         false},
        {"a listed folder that is a symlink",
         [](const QString& f) {
             // The listed bin/vellumtape would now be looked up in /usr/bin, so the folders on the
             // way to a listed file have to be checked too.
             QDir(f + QStringLiteral("/bin")).removeRecursively();
             QFile::link(QStringLiteral("/usr/bin"), f + QStringLiteral("/bin"));
         },
         false},
        {"a listed name that is a FIFO",
         [](const QString& f) {
             // mkfifo fails on a name that exists. Opening a FIFO to read normally blocks until a
             // writer comes, so its type must be found without opening it.
             QFile::remove(f + QStringLiteral("/share/vellumtape/VERSION"));
             ::mkfifo(QFile::encodeName(f + QStringLiteral("/share/vellumtape/VERSION")).constData(), 0600);
         },
         false},
        {"a marker with a path that is not plain",
         [listed](const QString& f) {
             // The added line resolves to bin/other, which does exist, yet it does not make that
             // file count as listed.
             writeFile(f + QStringLiteral("/bin/other"), "x");
             mark(f, listed + "bin/../bin/other\n");
         },
         false},
        {"a marker that reaches outside", [listed](const QString& f) { mark(f, listed + "../etc/passwd\n"); }, false},
        {"a marker with an absolute path", [listed](const QString& f) { mark(f, listed + "/usr/bin/x\n"); }, false},
        {"a marker listing more than is there", [listed](const QString& f) { mark(f, listed + "lib/x.so\n"); }, true},
        {"a setuid program",
         [](const QString& f) { ::chmod(QFile::encodeName(f + QStringLiteral("/bin/vellumtape")).constData(), 04755); },
         true},
        {"a setgid folder",
         [](const QString& f) { ::chmod(QFile::encodeName(f + QStringLiteral("/share/vellumtape")).constData(), 02755); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one change from reaching the next; it is deleted at the
        // end of the round.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("opt/vellumtape"));
        writeTinyApp(folder, QStringLiteral("1.0.0"));
        c.change(folder);
        // An empty optional means accepted, so its negation is compared with own; the reason is
        // printed if they differ.
        const auto refusal = InstalledFolder::refusal(folder);
        EXPECT_EQ(!refusal.has_value(), c.own) << (refusal ? refusal->toStdString() : std::string());
        // Stricter on the same folder: with VERSION gone, for example, refusal accepts and this
        // refuses. Only the unchanged app passes both.
        const auto releaseRefusal = InstalledFolder::releaseRefusal(folder);
        EXPECT_EQ(!releaseRefusal.has_value(), c.release)
            << (releaseRefusal ? releaseRefusal->toStdString() : std::string());
    }
}

TEST(InstalledFolderTest, AMissingOrLinkedFolderIsNotOurs) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("vellumtape"));
    EXPECT_FALSE(InstalledFolder::isOwn(folder));
    // An empty path must not be taken for the current directory.
    EXPECT_FALSE(InstalledFolder::isOwn(QString()));
    writeTinyApp(folder, QStringLiteral("1.0.0"));
    // Shows that the folder itself is accepted, so the refusal further down can come only from the
    // link.
    ASSERT_TRUE(InstalledFolder::isOwn(folder));
    // The update moves the folder itself aside: a link to it is not the folder.
    ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("link"))));
    EXPECT_FALSE(InstalledFolder::isOwn(dir.filePath(QStringLiteral("link"))));
}
