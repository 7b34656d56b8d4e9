#include "VellumtapeCore/Config/PreferencesFile.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vt;

namespace {

class PreferencesFileTest : public vt::test::HomeTest {
protected:
    QString folder() const { return home->configHome() + "/vellumtape"; }
    QString file() const { return folder() + "/vellumtape.json"; }
};

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int lmodeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode) : -1;
}

PreferenceChanges setting(const QString& key, const QVariant& value) {
    PreferenceChanges changes;
    changes.set(key, value);
    return changes;
}

// Sets the modification time of `path` (not followed through a link) to `ns`.
bool setModified(const QString& path, qint64 ns) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ns / 1000000000), long(ns % 1000000000)}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

qint64 modifiedOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

} // namespace

// A write reads the file again and lays only its own changes over it: what another writer
// saved since this one read stays, keys this one set win, keys it removed go; each writer
// then sees the other's file as changed, and its own as not.
TEST_F(PreferencesFileTest, AWriteLaysItsChangesOverWhatAnotherWriterSavedSinceItRead) {
    PreferencesFile mine(file()), theirs(file());
    mine.makePrivate();
    EXPECT_TRUE(mine.read().values.isEmpty());

    PreferenceChanges their;
    their.set("a", 1);
    their.set("b", 2);
    their.set("shared", "theirs");
    ASSERT_EQ(theirs.write(their).outcome, PreferencesFile::Written::Outcome::saved);
    EXPECT_TRUE(mine.changedOnDisk());
    EXPECT_FALSE(theirs.changedOnDisk());

    PreferenceChanges changes;
    changes.set("shared", "mine");
    changes.set("c", 3);
    changes.remove("b");
    changes.remove("never.there");
    const PreferencesFile::Written written = mine.write(changes);
    ASSERT_EQ(written.outcome, PreferencesFile::Written::Outcome::saved);
    const QVariantMap expected{{"a", qint64(1)}, {"shared", "mine"}, {"c", 3}};
    ASSERT_TRUE(written.read);
    EXPECT_EQ(written.read->values, expected);
    EXPECT_EQ(PreferencesFile(file()).read().values, expected) << "what is on disk";
    EXPECT_FALSE(mine.changedOnDisk());
    EXPECT_TRUE(theirs.changedOnDisk());
}

// The stamp sees every way the file can change on disk, however alike the new file is to
// the one read (same size, same modification time), and nothing when nothing happened.
TEST_F(PreferencesFileTest, TheFileIsSeenChangedOnDiskWhateverChangedInIt) {
    const QByteArray bytes = R"({"recording.mode": "always"})";
    const QByteArray sameSize = R"({"recording.mode": "manual"})";
    ASSERT_EQ(bytes.size(), sameSize.size());
    const QString other = home->root() + "/other.json";
    const struct {
        const char* name;
        bool before; // a file there when read
        std::function<void(qint64 modified)> change;
        bool changed;
    } cases[] = {
        {"nothing happened", true, [](qint64) {}, false},
        {"nothing there, nothing made", false, [](qint64) {}, false},
        {"rewritten in place, same size, later",
         true, [&](qint64 modified) {
             vt::test::writeFile(file(), sameSize);
             setModified(file(), modified + 1000000000);
         },
         true},
        {"grown, its time put back",
         true, [&](qint64 modified) {
             vt::test::writeFile(file(), bytes + "  ");
             setModified(file(), modified);
         },
         true},
        {"replaced by another file of the same size and time",
         true, [&](qint64 modified) {
             vt::test::writeFile(other, sameSize);
             setModified(other, modified);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file()).constData()), 0);
         },
         true},
        {"removed", true, [&](qint64) { QFile::remove(file()); }, true},
        {"made where there was none", false, [&](qint64) { vt::test::writeFile(file(), bytes); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        if (c.before) vt::test::writeFile(file(), bytes);
        PreferencesFile f(file());
        f.read();
        c.change(modifiedOf(file()));
        EXPECT_EQ(f.changedOnDisk(), c.changed);
        f.read();
        EXPECT_FALSE(f.changedOnDisk()) << "read again";
    }
}

// Damaged bytes that cannot be kept (the disk is full) are never written over: the write
// says why and leaves the file as it was. Once there is room, the next read keeps them and
// a write goes through; a later read finds that copy by its name and makes no other.
TEST_F(PreferencesFileTest, DamagedBytesWithNoRoomForTheirCopyAreNeverWrittenOver) {
    vt::test::SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    const QString path = disk.path() + "/vellumtape/vellumtape.json";
    const QByteArray damaged = "{\"send.webhookURL\": \"https://flows.quarnix.example/a\",\n \"x\" 1}";
    vt::test::writeFile(path, damaged);
    const auto copies = [&] {
        return QDir(QFileInfo(path).absolutePath()).entryList({"vellumtape-unreadable-*"}, QDir::Files);
    };
    PreferencesFile f(path);
    disk.fill();

    const PreferencesFile::Contents full = f.read();
    ASSERT_TRUE(full.damage);
    EXPECT_EQ(full.damage->place, QStringLiteral("2번째 줄 6번째 글자"));
    EXPECT_TRUE(full.damage->copy.isEmpty());
    EXPECT_FALSE(full.writable());
    const PreferencesFile::Written refused = f.write(setting("stats.enabled", false));
    EXPECT_EQ(refused.outcome, PreferencesFile::Written::Outcome::notOverwritten);
    EXPECT_TRUE(refused.why.contains(QStringLiteral("사본도 남기지 못해"))) << refused.why.toStdString();
    EXPECT_EQ(contentOf(path), damaged);
    EXPECT_TRUE(copies().isEmpty());

    disk.release();
    const PreferencesFile::Contents room = f.read();
    ASSERT_TRUE(room.damage);
    EXPECT_TRUE(room.damage->copiedNow);
    EXPECT_EQ(contentOf(room.damage->copy), damaged);
    EXPECT_TRUE(room.writable());
    const PreferencesFile::Contents again = f.read();
    ASSERT_TRUE(again.damage);
    EXPECT_EQ(again.damage->copy, room.damage->copy);
    EXPECT_FALSE(again.damage->copiedNow) << "the earlier copy serves";
    EXPECT_EQ(copies().size(), 1);

    ASSERT_EQ(f.write(setting("stats.enabled", false)).outcome, PreferencesFile::Written::Outcome::saved);
    EXPECT_EQ(f.read().values, (QVariantMap{{"stats.enabled", false}}));
    EXPECT_EQ(contentOf(room.damage->copy), damaged);
}

// What the user put under the lock's name is left exactly as it is (a FIFO is not waited
// on, nothing is made through a link) and the settings are still saved, unlocked.
TEST_F(PreferencesFileTest, WhatStandsAtTheLocksNameIsLeftAsItIs) {
    const QString lock = file() + ".lock";
    const QString elsewhere = home->root() + "/elsewhere";
    QDir().mkpath(elsewhere);
    const struct {
        const char* name;
        std::function<void()> make;
        QByteArray inside; // of a file in a folder at the lock's name
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0); }, {}},
        {"a folder", [&] { vt::test::writeFile(lock + "/inside.txt", "kept"); }, "kept"},
        {"a link to nothing", [&] { ASSERT_TRUE(QFile::link(elsewhere + "/missing", lock)); }, {}},
        {"a link to a file", [&] { ASSERT_TRUE(QFile::link(elsewhere + "/mine", lock)); }, {}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(lock);
        QDir(lock).removeRecursively();
        vt::test::writeFile(elsewhere + "/mine", "my own");
        PreferencesFile f(file());
        f.makePrivate();
        c.make();
        const int mode = lmodeOf(lock);

        ASSERT_EQ(f.write(setting("round", ++round)).outcome, PreferencesFile::Written::Outcome::saved);
        EXPECT_EQ(PreferencesFile(file()).read().values.value("round"), qint64(round));
        EXPECT_EQ(lmodeOf(lock), mode);
        EXPECT_FALSE(QFileInfo::exists(elsewhere + "/missing")) << "nothing made through the link";
        EXPECT_EQ(contentOf(elsewhere + "/mine"), "my own");
        EXPECT_EQ(contentOf(lock + "/inside.txt"), c.inside);
    }
}

// What the settings' own test does not place at the file's name: each is told as what it
// is, is never opened (read and write leave it and make nothing), and a chain of links to a
// regular file is read and written where it ends.
TEST_F(PreferencesFileTest, WhatStandsAtTheFilesNameIsToldAndLeftAsItIs) {
    const QString elsewhere = home->root() + "/elsewhere";
    QDir().mkpath(elsewhere);
    const QString socketPath = elsewhere + "/socket";
    int socketFd = -1;
    const struct {
        const char* name;
        std::function<void()> make;
        QStringList told; // empty: a file to read and write
    } cases[] = {
        {"a link that loops",
         [&] {
             ASSERT_TRUE(QFile::link(elsewhere + "/loop", file()));
             ASSERT_TRUE(QFile::link(file(), elsewhere + "/loop"));
         },
         {"끝없이 돌고 도는 링크"}},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(QFile::encodeName(elsewhere + "/fifo").constData(), 0644), 0);
             ASSERT_TRUE(QFile::link(elsewhere + "/fifo", file()));
         },
         {"FIFO", "가리키는 링크", "fifo"}},
        {"a socket",
         [&] {
             socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(file());
             ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
             std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
             ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
         },
         {"소켓"}},
        {"a link below a file",
         [&] {
             vt::test::writeFile(elsewhere + "/plain", "x");
             ASSERT_TRUE(QFile::link(elsewhere + "/plain/settings.json", file()));
         },
         {"아무것도 없는 링크", "plain/settings.json"}},
        {"two links to a regular file",
         [&] {
             vt::test::writeFile(elsewhere + "/real.json", R"({"onboarding.completedStage": 2})");
             ASSERT_TRUE(QFile::link(elsewhere + "/real.json", elsewhere + "/hop.json"));
             ASSERT_TRUE(QFile::link(elsewhere + "/hop.json", file()));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        QDir(elsewhere).removeRecursively();
        QDir().mkpath(elsewhere);
        PreferencesFile f(file());
        f.makePrivate();
        c.make();
        const int mode = lmodeOf(file());
        const QString target = QFileInfo(file()).symLinkTarget();
        const QStringList around = QDir(elsewhere).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

        const std::optional<QString> obstacle = f.obstacle();
        const PreferencesFile::Contents read = f.read();
        const PreferencesFile::Written written = f.write(setting("stats.enabled", false));
        EXPECT_EQ(lmodeOf(file()), mode);
        EXPECT_EQ(QFileInfo(file()).symLinkTarget(), target);
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), around);
        if (c.told.isEmpty()) {
            EXPECT_FALSE(obstacle);
            EXPECT_EQ(read.values.value("onboarding.completedStage"), qint64(2));
            EXPECT_EQ(written.outcome, PreferencesFile::Written::Outcome::saved);
            EXPECT_EQ(PreferencesFile(elsewhere + "/real.json").read().values.value("stats.enabled"), false);
            continue;
        }
        ASSERT_TRUE(obstacle);
        for (const QString& part : c.told) EXPECT_TRUE(obstacle->contains(part)) << obstacle->toStdString();
        EXPECT_EQ(read.inTheWay, obstacle);
        EXPECT_TRUE(read.values.isEmpty());
        EXPECT_EQ(written.outcome, PreferencesFile::Written::Outcome::inTheWay);
        EXPECT_EQ(written.why, *obstacle);
        EXPECT_FALSE(written.read);
    }
    if (socketFd >= 0) ::close(socketFd);
}

// Values keep their kind through the file at any depth: binary data inside lists and maps,
// lists of text, and a map that merely holds a "$data" key beside others.
TEST_F(PreferencesFileTest, NestedValuesKeepTheirKindThroughTheFile) {
    const QByteArray binary("\x00\xff\x10", 3);
    const struct {
        const char* name;
        QVariant stored;
        QVariant read;
    } cases[] = {
        {"binary data in a list", QVariantList{binary, 1, "x"}, QVariantList{binary, qint64(1), "x"}},
        {"binary data in a map", QVariantMap{{"inner", binary}}, QVariantMap{{"inner", binary}}},
        {"a list of text", QStringList{"김철수", "이영희"}, QVariantList{"김철수", "이영희"}},
        {"a map with \"$data\" and more",
         QVariantMap{{"$data", "AAEC"}, {"n", 2}}, QVariantMap{{"$data", "AAEC"}, {"n", qint64(2)}}},
        {"a fraction in a map", QVariantMap{{"ratio", 0.25}}, QVariantMap{{"ratio", 0.25}}},
    };
    PreferencesFile writer(file());
    writer.makePrivate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(writer.write(setting("value", c.stored)).outcome, PreferencesFile::Written::Outcome::saved);
        const QVariant read = PreferencesFile(file()).read().values.value("value");
        EXPECT_EQ(read.typeId(), c.read.typeId());
        EXPECT_EQ(read, c.read);
    }
}
