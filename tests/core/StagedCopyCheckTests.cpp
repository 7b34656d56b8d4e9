/*
 * Tests the check that a staged copy of the app is still exactly what staging wrote, before it
 * takes the installed one's place. The fixture builds a tiny app, its marker and a checksum list.
 * Each case then damages one thing and compares the refusal with the exact Korean reason, or with
 * no value when the copy passes. The copy, the list and the marker must all agree: every listed
 * file has its recorded checksum, and list and marker name the same files. The last test covers
 * the path rule on its own.
 */
#include "UpdateSwap/StagedCopyCheck.h"
#include "VellumtapeCore/Update/InstalledFolder.h"
#include "tests/support/ReleaseFixtures.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

// A staged release's copy beside the list of files and checksums the installer wrote for
// it (InstalledFolder::checksums, as staging writes it), each case's damage on top.
class StagedCopyCheckTest : public ::testing::Test {
protected:
    // dir must stay first, because the initialisers below build their paths from it and from copy.
    QTemporaryDir dir;
    QString copy = dir.filePath(QStringLiteral("opt/vellumtape.update-new"));
    QString sums = dir.filePath(QStringLiteral("work/staged.sha256"));
    QString program = copy + QStringLiteral("/bin/vellumtape");
    QString version = copy + QStringLiteral("/share/vellumtape/VERSION");
    QString marker = copy + QLatin1Char('/') + QLatin1String(InstalledFolder::markerPath);

    // Clearing the whole folder first lets each case start from an undamaged copy, whatever links,
    // pipes or extra files the case before it left there.
    void stage() {
        QDir(dir.path()).removeRecursively();
        writeTinyApp(copy, QStringLiteral("1.1.0"));
        QDir().mkpath(QFileInfo(sums).absolutePath());
        resum();
    }
    // The list anew, as staging writes it for the copy as it now is.
    void resum() {
        // The list covers the marker as well as the files it names, so a test that edits the
        // marker on purpose has to call this again.
        const auto list = InstalledFolder::checksums(copy);
        ASSERT_TRUE(list);
        writeFile(sums, *list);
    }
    std::optional<std::string> refusal() const {
        // The checker takes plain byte strings, so the paths go through encodeName. No value means
        // that the copy is accepted.
        return StagedCopyCheck::refusal(QFile::encodeName(copy).toStdString(), QFile::encodeName(sums).toStdString(),
                                        InstalledFolder::markerPath);
    }
    // The list's line for a file of the copy, under the name `as`.
    QByteArray lineFor(const QString& file, const QByteArray& as) const {
        QFile f(copy + QLatin1Char('/') + file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // This is the sha256sum layout: lower-case hex, two spaces, then the name. Giving a true
        // checksum under another name makes sure that a case is refused for its path and not for
        // its checksum.
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() + "  " + as;
    }
    QByteArray lineFor(const QString& file) const { return lineFor(file, file.toUtf8()); }
    // Each entry gets its own line feed, so an empty entry makes an empty line.
    QByteArray listOf(const std::vector<QByteArray>& lines) const {
        QByteArray list;
        for (const QByteArray& line : lines) list += line + '\n';
        return list;
    }
};

} // namespace

// Every way a copy or its list can differ from what was staged, each refused with its
// reason; a copy as staged, and a marker with comments and blank lines, pass.
TEST_F(StagedCopyCheckTest, OnlyTheCopyAsStagedPasses) {
    // Messages that end in a colon and a space are completed in each case with the path or line
    // number at fault, so the cases also check that the right item is named.
    const std::string notAFolder = "새 버전 사본이 실제 폴더가 아닙니다(링크이거나 없음)";
    const std::string noList = "설치 준비 때 만든 파일 목록이 없습니다: " + sums.toStdString();
    const std::string oddEntry = "새 버전 사본에 일반 파일·폴더가 아닌 항목이 있습니다: ";
    const std::string badLine = "설치 준비 때 만든 파일 목록에 형식이 잘못된 줄이 있습니다: ";
    const std::string notInside = "설치 준비 때 만든 파일 목록에 사본 안의 경로가 아닌 줄이 있습니다: ";
    const std::string changed = "새 버전 사본에 설치 표식의 파일이 없거나 받았을 때와 다릅니다: ";
    const std::string differ = "설치 준비 때 만든 파일 목록이 설치 표식과 다릅니다: ";
    const QString markerPath = QLatin1String(InstalledFolder::markerPath);
    // A second folder holds whatever a case moves away, so that the moved item stays whole and the
    // link left in its place is the only difference.
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("vellumtape"));

    struct Case {
        const char* name;
        // The damage is kept as a function because it must run after stage; lineFor, for instance,
        // reads files that do not exist while this table is built.
        std::function<void()> alter;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases{
        {"as staged", [] {}, std::nullopt},
        {"a marker with comments, blank and indented lines",
         [&] {
             // Comments, blank lines and the white space around a path are skipped when the marker
             // is read. Its bytes have changed, though, so the list must be made anew or the
             // marker's own checksum would be refused.
             writeFile(marker, "# the app\n\n  bin/vellumtape\t\n\t# data\nshare/vellumtape/VERSION\n");
             resum();
         },
         std::nullopt},

        {"the copy missing", [&] { QDir(copy).removeRecursively(); }, notAFolder},
        {"the copy a link to a whole copy",
         [&] {
             // The link leads to a complete and correct copy, so following it would find nothing
             // wrong. The refusal must come from looking at the link itself.
             ASSERT_TRUE(QDir().rename(copy, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, copy));
         },
         notAFolder},
        {"the list missing", [&] { QFile::remove(sums); }, noList},
        {"the list a link to a true list",
         [&] {
             // The list's content is still true here as well; being a link is enough to count as
             // no list.
             ASSERT_TRUE(QFile::rename(sums, elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, sums));
         },
         noList},

        {"a link in the copy", [&] { QFile::link(QStringLiteral("/bin/sh"), copy + QStringLiteral("/bin/helper")); },
         oddEntry + "bin/helper"},
        {"a FIFO in the copy", [&] { ::mkfifo(QFile::encodeName(copy + QStringLiteral("/bin/pipe")).constData(), 0600); },
         oddEntry + "bin/pipe"},
        {"a name with a newline",
         [&] { QDir().mkpath(copy + QStringLiteral("/share/vellumtape\nbin")); },
         std::string("새 버전 사본에 이름에 줄바꿈이 든 항목이 있습니다")},

        {"a line in upper-case hex",
         [&] { writeFile(sums, listOf({lineFor("bin/vellumtape").toUpper(), lineFor("share/vellumtape/VERSION"),
                                       lineFor(markerPath)})); },
         badLine + "1번째 줄"},
        {"a line with one space",
         [&] { writeFile(sums, listOf({lineFor("bin/vellumtape"), lineFor("share/vellumtape/VERSION").replace("  ", " "),
                                       lineFor(markerPath)})); },
         badLine + "2번째 줄"},
        {"an empty line",
         [&] { writeFile(sums, listOf({lineFor("bin/vellumtape"), lineFor("share/vellumtape/VERSION"), "",
                                       lineFor(markerPath)})); },
         badLine + "3번째 줄"},
        {"the list empty", [&] { writeFile(sums, {}); },
         "설치 준비 때 만든 파일 목록이 비어 있습니다: " + sums.toStdString()},

        // A line that reaches outside the copy is refused before any file is read.
        {"a ../ line", [&] { writeFile(sums, listOf({lineFor("bin/vellumtape", "../vellumtape-original")})); },
         notInside + "../vellumtape-original"},
        {"an absolute line",
         [&] { writeFile(sums, listOf({lineFor("bin/vellumtape", QFile::encodeName(program))})); },
         notInside + program.toStdString()},
        {"a ./ line", [&] { writeFile(sums, listOf({lineFor("bin/vellumtape", "./bin/vellumtape")})); },
         notInside + "./bin/vellumtape"},
        {"a line with an empty part", [&] { writeFile(sums, listOf({lineFor("bin/vellumtape", "bin//vellumtape")})); },
         notInside + "bin//vellumtape"},
        {"a line naming a folder", [&] { writeFile(sums, listOf({lineFor("bin/vellumtape", "bin/")})); },
         notInside + "bin/"},

        {"a listed file changed", [&] { writeFile(version, "9.9.9"); }, changed + "share/vellumtape/VERSION"},
        {"a listed file taken", [&] { QFile::remove(program); }, changed + "bin/vellumtape"},
        {"a folder in a listed file's place",
         [&] {
             // The file has to go first, as a folder cannot be made under a name that is taken.
             QFile::remove(program);
             QDir().mkpath(program);
         },
         changed + "bin/vellumtape"},
        {"the marker changed", [&] { writeFile(marker, "bin/vellumtape\n"); }, changed + markerPath.toStdString()},

        {"the marker reaching outside, with its own sum",
         [&] {
             // The list holds a correct checksum for the altered marker and nothing else, so the
             // checksum step passes and the marker's own lines are what gets refused.
             writeFile(marker, "../vellumtape-original\n");
             writeFile(sums, listOf({lineFor(markerPath)}));
         },
         std::string("새 버전 사본의 설치 표식에 사본 안의 경로가 아닌 줄이 있습니다")},
        {"a line short", [&] { writeFile(sums, listOf({lineFor("bin/vellumtape"), lineFor(markerPath)})); },
         differ + "share/vellumtape/VERSION"},
        {"a line for a file the marker does not list",
         [&] {
             // The helper must exist before lineFor reads it. Its line is correct, and the refusal
             // comes only from the marker not naming it.
             writeFile(copy + QStringLiteral("/bin/helper"), "#!/bin/sh\n");
             writeFile(sums, listOf({lineFor("bin/vellumtape"), lineFor("bin/helper"), lineFor("share/vellumtape/VERSION"),
                                     lineFor(markerPath)}));
         },
         differ + "bin/helper"},
        {"a file named twice in place of another",
         [&] { writeFile(sums, listOf({lineFor("bin/vellumtape"), lineFor("bin/vellumtape"), lineFor(markerPath)})); },
         differ + "share/vellumtape/VERSION"},
        {"a file named twice besides the others",
         [&] {
             // Every file is named and every checksum is right, so only a comparison that counts
             // repeats can notice the extra line.
             writeFile(sums, listOf({lineFor("bin/vellumtape"), lineFor("share/vellumtape/VERSION"), lineFor("bin/vellumtape"),
                                     lineFor(markerPath)}));
         },
         differ + "bin/vellumtape"},

        {"a file neither listed nor marked", [&] { writeFile(copy + QStringLiteral("/bin/helper"), "#!/bin/sh\n"); },
         std::string("새 버전 사본에 설치 표식에 없는 파일이 있습니다")},
    };
    for (const Case& c : cases) {
        // Names the case in any failure below, since all of them share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        stage();
        c.alter();
        EXPECT_EQ(refusal(), c.reason);
        // Some cases move the copy or the list to elsewhere. Renaming onto a leftover would fail,
        // so the folder is emptied, then made again because the rename needs its parent.
        QDir(outside.path()).removeRecursively();
        QDir().mkpath(outside.path());
    }
}

TEST(StagedCopyCheck, APathIsInsideOnlyInItsPlainRelativeSpelling) {
    // Dots count only when they are a whole part of the path, so "..a" and ".hidden/x" are
    // ordinary names.
    for (const char* inside : {"bin/vellumtape", "a", "..a", "a..", ".hidden/x", "a b/c", "share/vellumtape/install-root"})
        EXPECT_TRUE(StagedCopyCheck::isInside(inside)) << inside;
    // The rule looks at the spelling and does not resolve the path: "a/../b" would end up inside
    // the copy but is refused all the same, and so are empty parts and a slash at the end.
    for (const char* outside : {"", "/", "/etc/passwd", ".", "..", "./a", "../a", "a/.", "a/..", "a/./b", "a/../b", "a//b",
                                "a/", "//a"})
        EXPECT_FALSE(StagedCopyCheck::isInside(outside)) << outside;
}
