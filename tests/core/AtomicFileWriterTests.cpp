#include "VellumtapeCore/Support/AtomicFileWriter.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace vt;

namespace {

constexpr qint64 diskSize = 64 * 1024;

int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A file written in pieces lands whole, or the target keeps what it had and nothing else
// is left in its folder: at each step a real failure (a read-only or full file system, a
// locked name), a caller who changes its mind before the rename, and one who drops the
// writer half way.
TEST(AtomicFileWriter, AFailureAtEachStepLeavesTheTargetAsItWasAndNoTemporaryFile) {
    vt::test::SmallDisk disk(diskSize);
    VT_REQUIRE_SMALL_DISK(disk);
    const QString target = disk.path() + QStringLiteral("/notes.json");
    const QByteArray earlier = "earlier";
    const QByteArray piece(6000, 'x');

    enum class Ends { lands, throws, declined };
    const struct {
        const char* name;
        std::function<bool()> fault; // before the writer is made
        std::function<bool()> mend;
        std::function<bool(AtomicFileWriter&)> work; // false: the writer was dropped
        Ends ends;
        int err; // the errno a failure carries
    } cases[] = {
        {"in pieces, with a header filled in last", [] { return true; }, [] { return true; },
         [&](AtomicFileWriter& f) {
             f.write("HEAD", 4);
             f.write(piece);
             f.write(piece);
             f.writeAt(0, "head", 4);
             return f.commit();
         },
         Ends::lands, 0},
        {"the folder cannot take a new file (read-only file system)", [&] { return disk.setReadOnly(true); },
         [&] { return disk.setReadOnly(false); }, [](AtomicFileWriter&) { return true; }, Ends::throws, EROFS},
        {"the disk fills while writing", [&] { return true; }, [&] { disk.release(); return true; },
         [&](AtomicFileWriter& f) {
             f.write(piece);
             disk.fill();
             f.write(piece);
             return f.commit();
         },
         Ends::throws, ENOSPC},
        {"a header past what the disk holds", [&] { return true; }, [&] { disk.release(); return true; },
         [&](AtomicFileWriter& f) {
             f.write(piece);
             disk.fill();
             f.writeAt(2 * diskSize, piece.constData(), piece.size());
             return f.commit();
         },
         Ends::throws, ENOSPC},
        {"the name cannot be replaced (a locked file, chattr +i)", [&] { return vt::test::setImmutable(target, true); },
         [&] { return vt::test::setImmutable(target, false); },
         [&](AtomicFileWriter& f) {
             f.write(piece);
             return f.commit();
         },
         Ends::throws, EPERM},
        {"the caller changes its mind before the rename", [] { return true; }, [] { return true; },
         [&](AtomicFileWriter& f) {
             f.write(piece);
             return f.commit([] { return false; });
         },
         Ends::declined, 0},
        {"dropped half way", [] { return true; }, [] { return true; },
         [&](AtomicFileWriter& f) {
             f.write(piece);
             return false;
         },
         Ends::declined, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAtomically(target, earlier);
        ASSERT_TRUE(c.fault());
        std::optional<int> thrown;
        bool landed = false;
        try {
            AtomicFileWriter file(target);
            EXPECT_TRUE(QFile::exists(file.temporaryPath()));
            landed = c.work(file);
        } catch (const FileSystemError& e) {
            thrown = e.systemError();
        }
        ASSERT_TRUE(c.mend());
        const QByteArray now = readRegularFile(target).value_or("?");
        switch (c.ends) {
        case Ends::lands:
            EXPECT_FALSE(thrown);
            EXPECT_TRUE(landed);
            EXPECT_EQ(now, "head" + piece + piece);
            break;
        case Ends::throws:
            EXPECT_EQ(thrown, c.err);
            EXPECT_EQ(now, earlier);
            break;
        case Ends::declined:
            EXPECT_FALSE(thrown);
            EXPECT_FALSE(landed);
            EXPECT_EQ(now, earlier);
            break;
        }
        EXPECT_EQ(modeOf(target), 0600);
        EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("notes.json")});
    }
}

// A file that another writer makes beside the target and writes through its name (the
// muxer's, named by the export) is put in place by the checked write, or removed; a link
// planted at that name is refused and left as it is, and what it points to is never touched.
TEST(AtomicFileWriter, AFileMadeBesideTheTargetLandsOrGoesAndALinkThereIsRefused) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("capture.m4a"));
    const QString beside = dir.filePath(QStringLiteral(".capture-1.partial.m4a"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const struct {
        const char* name;
        bool link;   // a link at the name instead of a file
        bool commit; // else dropped
        QByteArray target;
        QStringList left;
    } cases[] = {
        {"written through its name and put in place", false, true, "by the muxer",
         {QStringLiteral("capture.m4a"), QStringLiteral("elsewhere")}},
        {"dropped", false, false, "earlier", {QStringLiteral("capture.m4a"), QStringLiteral("elsewhere")}},
        {"a link at its name", true, true, "earlier",
         {QStringLiteral(".capture-1.partial.m4a"), QStringLiteral("capture.m4a"), QStringLiteral("elsewhere")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(beside);
        writeFileAtomically(target, "earlier");
        writeFileAtomically(elsewhere, "theirs");
        if (c.link) ASSERT_TRUE(QFile::link(elsewhere, beside));
        else writeFileAtomically(beside, {});
        std::optional<int> thrown;
        try {
            AtomicFileWriter::Options options;
            options.temporaryName = QFileInfo(beside).fileName();
            options.adoptTemporary = true;
            AtomicFileWriter file(target, options);
            QFile other(beside);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("by the muxer");
            other.close();
            if (c.commit) {
                EXPECT_TRUE(file.commit());
            }
        } catch (const FileSystemError& e) {
            thrown = e.systemError();
        }
        EXPECT_EQ(thrown.has_value(), c.link);
        EXPECT_EQ(readRegularFile(target).value_or("?"), c.target);
        EXPECT_EQ(readRegularFile(elsewhere).value_or("?"), QByteArray("theirs"));
        QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        EXPECT_EQ(left, c.left);
    }
}

} // namespace
