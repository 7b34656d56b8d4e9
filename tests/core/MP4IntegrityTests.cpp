/*
 * Builds small MP4 byte strings box by box, writes them to a temporary folder and checks which
 * verdict each file gets. The helpers can put a false size in a box header, so a case can claim
 * more or fewer bytes than it holds. The remaining tests use paths that give no readable regular
 * file and expect the unreadable verdict without a hang.
 */
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "tests/support/TestHome.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vt;
using Verdict = MP4Integrity::Verdict;

namespace {

// MP4 stores integers with the high byte first, whatever the host's order: 5000 (0x1388) becomes
// 00 00 13 88.
QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    return b;
}
QByteArray be64(quint64 v) { return be32(static_cast<quint32>(v >> 32)) + be32(static_cast<quint32>(v)); }

// A box with a 32-bit size equal to its real length (or the given size field).
QByteArray box(const char* type, const QByteArray& body, std::optional<quint32> sizeField = std::nullopt) {
    return be32(sizeField.value_or(static_cast<quint32>(8 + body.size()))) + QByteArray(type, 4) + body;
}
// A box with size field 1 and the given 64-bit size.
QByteArray largeBox(const char* type, const QByteArray& body, std::optional<quint64> size64 = std::nullopt) {
    // A size field of 1 announces a 64-bit size after the type, so this header takes 16 bytes
    // instead of 8, and the default size counts all 16.
    return be32(1) + QByteArray(type, 4) + be64(size64.value_or(16 + body.size())) + body;
}

// The explicit length 20 keeps the zero bytes; without it the array would end at the first one,
// after four bytes.
const QByteArray ftyp = box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42isom", 20));
const QByteArray mdat = box("mdat", QByteArray(5000, 'a'));
const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')));

} // namespace

struct VerdictCase {
    const char* name;
    QByteArray content;
    Verdict expected;
};

TEST(MP4Integrity, VerdictOfCraftedFiles) {
    // The walk has to reach the end of the file box by box: a moov that is nested, cut short or
    // followed by an overlong box does not count. With 100000 claimed for a 108-byte mdat, the
    // moov behind it is never reached. A moov claiming 3 bytes still counts, while a free box
    // claiming 4 ends the walk.
    const std::vector<VerdictCase> cases = {
        {"empty file", QByteArray(), Verdict::unfinalized},
        {"seven bytes", QByteArray("\0\0\0\x08moo", 7), Verdict::unfinalized},
        {"ftyp then mdat to the end (size 0)", ftyp + box("mdat", QByteArray(3000, 'x'), 0u), Verdict::unfinalized},
        {"ftyp, mdat, moov", ftyp + mdat + moov, Verdict::finalized},
        {"64-bit mdat skipped", ftyp + largeBox("mdat", QByteArray(4000, 'y')) + moov, Verdict::finalized},
        {"64-bit size smaller than its header", ftyp + largeBox("mdat", QByteArray(4000, 'y'), 8) + moov,
         Verdict::unfinalized},
        {"64-bit header cut short", ftyp + be32(1) + QByteArray("mdat\0\0\0", 7), Verdict::unfinalized},
        {"moov with size field 3", ftyp + mdat + box("moov", {}, 3u), Verdict::finalized},
        {"box running past the end", ftyp + box("mdat", QByteArray(100, 'z'), 100000u) + moov, Verdict::unfinalized},
        {"moov only nested", ftyp + box("udta", moov) + mdat, Verdict::unfinalized},
        {"size smaller than the header", ftyp + box("free", {}, 4u) + moov, Verdict::unfinalized},
        {"moov header alone at the end", ftyp + mdat + be32(5000) + QByteArray("moov"), Verdict::unfinalized},
        {"moov short by one byte", ftyp + mdat + moov.chopped(1), Verdict::unfinalized},
        {"moov, then a box running past the end", ftyp + mdat + moov + box("free", {}, 64u), Verdict::unfinalized},
        {"moov before mdat (fast start)", ftyp + moov + mdat, Verdict::finalized},
        {"trailing bytes too few for a header", ftyp + mdat + QByteArray("\0\0\0", 3), Verdict::unfinalized},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        // The case name doubles as the file name, so it must be unique and hold no slash.
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_'));
        vt::test::writeFile(path, c.content);
        EXPECT_EQ(MP4Integrity::verdict(path), c.expected) << c.name;
    }
}

TEST(MP4Integrity, MissingOrForbiddenFilesAreUnreadable) {
    QTemporaryDir dir;
    EXPECT_EQ(MP4Integrity::verdict(dir.filePath("missing.m4a")), Verdict::unreadable);
    EXPECT_EQ(MP4Integrity::verdict(dir.path()), Verdict::unreadable); // a folder cannot be read
    const QString locked = vt::test::writeFile(dir.filePath("locked.m4a"), ftyp + mdat + moov);
    ::chmod(QFile::encodeName(locked).constData(), 0);
    // Root reads a file whatever its mode bits say, so the check would fail there.
    if (::geteuid() != 0) {
        EXPECT_EQ(MP4Integrity::verdict(locked), Verdict::unreadable);
    }
}

// A FIFO named like a chunk must not block the caller (the start-up prune runs on the main
// thread), and a symlink is never followed: only a regular file is judged.
TEST(MP4Integrity, FifosAndSymlinksAreUnreadableWithoutBlocking) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("chunk-1.m4a");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No one opens the other end, so a plain blocking open for reading would hang here.
    EXPECT_EQ(MP4Integrity::verdict(fifo), Verdict::unreadable);

    const QString real = vt::test::writeFile(dir.filePath("real.m4a"), ftyp + mdat + moov);
    const QString link = dir.filePath("chunk-2.m4a");
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(MP4Integrity::verdict(link), Verdict::unreadable);
    // The same content passes under its own path, so the verdict above comes from the link alone.
    EXPECT_EQ(MP4Integrity::verdict(real), Verdict::finalized);
}
