#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Onboarding/OnboardingFlow.h"
#include "VellumtapeCore/Send/SendTargetStore.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "tests/support/Await.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vt;

class PreferencesTest : public vt::test::HomeTest {};

TEST_F(PreferencesTest, ValuesKeepTheirTypesAcrossAReopen) {
    auto& p = Preferences::shared();
    QSignalSpy spy(&p, &Preferences::changed);
    p.set("stats.enabled", true);
    p.set("flag.asString", "true");
    p.set("archive.retentionDays", 14);
    p.set("ratio", 0.25);
    p.set("capture.recentAttendees", QVariantList{"a", "b"});
    p.set("blob", QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(spy.count(), 6);
    EXPECT_EQ(spy.last().at(0).toString(), QStringLiteral("blob"));
    ASSERT_TRUE(p.filePath().startsWith(home->configHome()));

    p.reload();
    EXPECT_EQ(p.boolValue("stats.enabled"), true);
    EXPECT_EQ(p.boolValue("flag.asString"), std::nullopt);
    EXPECT_EQ(p.stringValue("flag.asString"), QStringLiteral("true"));
    EXPECT_EQ(p.integerValue("archive.retentionDays"), 14);
    EXPECT_EQ(p.boolValue("archive.retentionDays"), std::nullopt);
    EXPECT_EQ(p.integerValue("ratio"), std::nullopt);
    EXPECT_EQ(p.doubleValue("ratio"), 0.25);
    EXPECT_EQ(p.doubleValue("archive.retentionDays"), 14.0);
    EXPECT_EQ(p.listValue("capture.recentAttendees")->size(), 2);
    EXPECT_EQ(p.dataValue("blob"), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(p.contains("missing"));
    EXPECT_TRUE(p.boolOr("missing", true));

    p.remove("stats.enabled");
    EXPECT_FALSE(p.contains("stats.enabled"));
}

TEST_F(PreferencesTest, DamagedFileReadsAsEmpty) {
    auto& p = Preferences::shared();
    p.set("a", 1);
    p.sync();
    const QString path = p.filePath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{ not json");
    f.close();
    p.reload();
    EXPECT_FALSE(p.contains("a"));
    p.set("b", true);
    EXPECT_EQ(p.boolValue("b"), true);
}

// A hand edit cut short never costs what the file held: its bytes are kept beside it,
// named for what they hold, before anything writes the file; every start tells of it,
// with where it breaks, while it stays so. An empty file holds nothing to keep.
TEST_F(PreferencesTest, UnreadableBytesAreKeptBesideTheFileBeforeAnythingWritesIt) {
    auto& p = Preferences::shared();
    p.takeUnreadable();
    const QString file = p.filePath();
    const QString folder = QFileInfo(file).absolutePath();
    const auto copies = [&] {
        return QDir(folder).entryList({"vellumtape-unreadable-*.json"}, QDir::Files | QDir::Hidden);
    };
    const auto contentOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray whole =
        R"({"capture.recentAttendees": "[{"name":"김철수"}]", "onboarding.stage": 3, "send.webhookURL": "https://x/y"})";
    const struct {
        const char* name;
        QByteArray bytes;
        bool kept;
        QString place;
    } cases[] = {
        {"a cut closing brace", whole.chopped(1), true, QStringLiteral("1번째 줄 33번째 글자")},
        {"a typo on line 3", "{\n  \"a\": 1,\n  \"회의\" 2\n}\n", true, QStringLiteral("3번째 줄 8번째 글자")},
        {"JSON that is no object", "[1, 2]", true, QStringLiteral("1번째 줄 1번째 글자")},
        {"an empty file", "", false, {}},
        {"only white space", " \n\t\n", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : copies()) QFile::remove(folder + "/" + name);
        vt::test::writeFile(file, c.bytes);
        QSignalSpy told(&p, &Preferences::unreadableFound);
        p.reload();
        EXPECT_FALSE(p.contains("onboarding.stage")) << "it reads as no preferences";
        EXPECT_EQ(p.fileUnreadable(), c.kept);
        const QStringList made = copies();
        ASSERT_EQ(made.size(), c.kept ? 1 : 0);
        const std::optional<Preferences::Unreadable> found = p.takeUnreadable();
        EXPECT_EQ(found.has_value(), c.kept);
        EXPECT_FALSE(p.takeUnreadable()) << "told once a start";
        if (!c.kept) continue;
        const QString copy = folder + "/" + made[0];
        EXPECT_EQ(found->file, file);
        EXPECT_EQ(found->copy, copy);
        EXPECT_EQ(found->place, c.place);
        EXPECT_EQ(contentOf(copy), c.bytes);
        EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        // The same bytes found at the next start (nothing wrote the file meanwhile): kept
        // already, and told again.
        p.reload();
        EXPECT_EQ(copies(), made);
        EXPECT_EQ(p.takeUnreadable().value_or(Preferences::Unreadable{}).copy, copy);

        // The file is written again; the copy stays as it was, and the file reads.
        p.set("stats.enabled", false);
        p.sync();
        EXPECT_EQ(contentOf(copy), c.bytes);
        EXPECT_EQ(p.boolValue("stats.enabled"), false);
        EXPECT_FALSE(p.fileUnreadable());
        p.reload();
        EXPECT_FALSE(p.takeUnreadable()) << "nothing to tell once the file reads";

        // Damaged while the program runs: kept before the next write, and told.
        vt::test::writeFile(file, c.bytes + " ");
        p.set("stats.enabled", true);
        p.sync();
        EXPECT_EQ(copies().size(), 2);
        EXPECT_EQ(told.count(), 1);
        const std::optional<Preferences::Unreadable> second = p.takeUnreadable();
        ASSERT_TRUE(second);
        EXPECT_EQ(contentOf(second->copy), c.bytes + " ");
        EXPECT_EQ(p.boolValue("stats.enabled"), true);
    }
}

// However many copies damage left, an earlier copy of the same bytes is the one named for
// them: the others (copies of other bytes, copies named by time by an earlier version,
// something put by hand under the name) are neither taken for it nor touched.
TEST_F(PreferencesTest, AnEarlierCopyIsFoundByItsNameAndNothingElseIsTouched) {
    auto& p = Preferences::shared();
    const QString file = p.filePath();
    const QString folder = QFileInfo(file).absolutePath();
    const auto contentOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray damaged = "{\"recording.mode\": \"always\",";
    // Earlier damage, and an earlier version's copy of these very bytes under a time.
    QHash<QString, QByteArray> others;
    for (int k = 0; k < 40; ++k) {
        const QByteArray bytes = "{\"n\": " + QByteArray::number(k);
        vt::test::writeFile(file, bytes);
        p.reload();
        others.insert(p.takeUnreadable()->copy, bytes);
    }
    const QString oldStyle = folder + "/vellumtape-unreadable-2025-03-01-101500.json";
    vt::test::writeFile(oldStyle, damaged);
    others.insert(oldStyle, damaged);

    vt::test::writeFile(file, damaged);
    p.reload();
    const QString copy = p.takeUnreadable()->copy;
    EXPECT_FALSE(others.contains(copy));
    EXPECT_EQ(contentOf(copy), damaged);
    p.reload();
    EXPECT_EQ(p.takeUnreadable()->copy, copy) << "found again by its name";

    // Something else under the copy's name is left as it is; the bytes get a copy beside it.
    vt::test::writeFile(copy, "a note of my own");
    p.reload();
    const QString beside = p.takeUnreadable()->copy;
    EXPECT_NE(beside, copy);
    EXPECT_EQ(contentOf(beside), damaged);
    EXPECT_EQ(contentOf(copy), "a note of my own");
    for (auto it = others.begin(); it != others.end(); ++it) EXPECT_EQ(contentOf(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(QDir(folder).entryList({"vellumtape-unreadable-*"}, QDir::Files).size(), others.size() + 2);
}

// The preferences (webhook addresses, prompts) are the user's alone: the folder 0700 and
// the file 0600, whether they are new, were left open by an earlier version, or are saved.
TEST_F(PreferencesTest, TheFileIsPrivateInAPrivateFolder) {
    auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    auto& p = Preferences::shared();
    const QString file = p.filePath();
    const QString dir = QFileInfo(file).absolutePath();
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "left open by an earlier version" : "new");
        if (existing) {
            ::chmod(QFile::encodeName(dir).constData(), 0755);
            ::chmod(QFile::encodeName(file).constData(), 0644);
        } else {
            QFile::remove(file);
            QDir(dir).removeRecursively();
        }
        p.reload();
        EXPECT_EQ(mode(dir), 0700);
        EXPECT_EQ(mode(file), existing ? 0600 : -1) << "a start makes no file: the first change does";
        p.set("send.webhookURL", "https://flows.quarnix.example/webhook/a");
        p.sync();
        EXPECT_EQ(mode(file), 0600);
        p.reload();
        EXPECT_EQ(p.stringValue("send.webhookURL"), QStringLiteral("https://flows.quarnix.example/webhook/a"));
    }
}

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode) : -1;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// A change that does not reach the disk (a locked file, a read-only or full file system)
// is told once, naming the file and why, while the earlier file stays whole and the change
// reads back as made; the next change that reaches the disk writes every change kept
// meanwhile and clears it, so that a later failure is told again.
TEST_F(PreferencesTest, AChangeThatDoesNotReachTheDiskIsToldOnceUntilOneDoes) {
    vt::test::SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    vt::test::ScopedEnv config("XDG_CONFIG_HOME", disk.path().toUtf8());
    auto& p = Preferences::shared();
    p.reload();
    const QString file = p.filePath();
    ASSERT_TRUE(file.startsWith(disk.path()));

    const struct {
        const char* name;
        std::function<bool()> fault;
        std::function<bool()> mend;
        const char* why;
    } cases[] = {
        {"a locked file (chattr +i)", [&] { return vt::test::setImmutable(file, true); }, [&] { return vt::test::setImmutable(file, false); },
         "잠겨"},
        {"a read-only file system", [&] { return disk.setReadOnly(true); }, [&] { return disk.setReadOnly(false); },
         "읽기 전용"},
        {"a full file system", [&] { disk.fill(); return true; }, [&] { disk.release(); return true; }, "남은 자리"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // Enough held already that a full disk cannot take the next file whole.
        p.set("capture.recentPrompt", QString(2000, QChar(u'가')));
        p.set("update.autoInstall", true);
        p.sync();
        ASSERT_FALSE(p.saveFailing());
        const QByteArray before = contentOf(file);
        QSignalSpy told(&p, &Preferences::saveFailed);
        ASSERT_TRUE(c.fault());

        p.set("update.autoInstall", false);
        EXPECT_EQ(p.boolValue("update.autoInstall"), false) << "the change holds while the program runs";
        p.sync();
        EXPECT_TRUE(p.saveFailing());
        EXPECT_EQ(told.count(), 1);
        const std::optional<Preferences::SaveFailure> failure = p.takeSaveFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->file, file);
        EXPECT_TRUE(failure->why.contains(QString::fromUtf8(c.why))) << failure->why.toStdString();
        EXPECT_FALSE(failure->inTheWay);
        EXPECT_EQ(contentOf(file), before) << "the earlier file stays whole";

        p.set("stats.enabled", false);
        p.remove("capture.recentPrompt");
        p.sync();
        EXPECT_EQ(told.count(), 1) << "told once";
        EXPECT_FALSE(p.takeSaveFailure());
        EXPECT_EQ(contentOf(file), before);

        ASSERT_TRUE(c.mend());
        p.set("round", round);
        p.sync();
        EXPECT_FALSE(p.saveFailing());
        p.reload();
        EXPECT_EQ(p.boolValue("update.autoInstall"), false) << "kept changes are written with the next";
        EXPECT_EQ(p.boolValue("stats.enabled"), false);
        EXPECT_FALSE(p.contains("capture.recentPrompt"));
        EXPECT_EQ(p.integerValue("round"), round);
        EXPECT_FALSE(p.takeSaveFailure());
        p.remove("stats.enabled");
        p.sync();
    }
}

// Only a regular file, or a link to one, is read or written as the settings file. Anything
// else in its place is left exactly as it was (never opened, its mode untouched), the
// program starts on its defaults and is told what is in the way; once it is gone, the next
// change is saved.
TEST_F(PreferencesTest, ASettingsFileThatIsNotAFileIsLeftAsItIs) {
    auto& p = Preferences::shared();
    const QString file = p.filePath();
    const QString elsewhere = home->root() + "/dotfiles";
    QDir().mkpath(elsewhere);
    const QByteArray stored = R"({"onboarding.completedStage": 2})";
    const struct {
        const char* name;
        std::function<void()> make;
        QStringList inTheWay; // what the notice names; empty: read and written
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0644), 0); }, {"FIFO"}},
        {"a folder",
         [&] {
             ASSERT_TRUE(QDir().mkdir(file));
             vt::test::writeFile(file + "/inside.txt", "kept");
             ::chmod(QFile::encodeName(file).constData(), 0755);
         },
         {"폴더"}},
        {"a link to nothing",
         [&] { ASSERT_TRUE(QFile::link(elsewhere + "/missing.json", file)); }, {"아무것도 없는 링크", "missing.json"}},
        {"a link to a folder", [&] { ASSERT_TRUE(QFile::link(elsewhere, file)); }, {"폴더", "가리키는 링크"}},
        {"a link to a regular file",
         [&] {
             vt::test::writeFile(elsewhere + "/vellumtape.json", stored);
             ASSERT_TRUE(QFile::link(elsewhere + "/vellumtape.json", file));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QDir(file).removeRecursively();
        QFile::remove(elsewhere + "/vellumtape.json");
        c.make();
        const int mode = modeOf(file);
        const QString linkTarget = QFileInfo(file).symLinkTarget();

        p.reload(); // a FIFO opened for reading would block here for ever
        const std::optional<Preferences::SaveFailure> failure = p.takeSaveFailure();
        if (c.inTheWay.isEmpty()) {
            EXPECT_FALSE(failure);
            EXPECT_EQ(p.integerValue("onboarding.completedStage"), 2);
            p.set("stats.enabled", false);
            p.sync();
            EXPECT_FALSE(p.saveFailing());
            EXPECT_EQ(modeOf(file), mode) << "still a link";
            EXPECT_EQ(QFileInfo(file).symLinkTarget(), linkTarget);
            p.reload();
            EXPECT_EQ(p.boolValue("stats.enabled"), false) << "written where the link points";
            EXPECT_EQ(p.integerValue("onboarding.completedStage"), 2);
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->inTheWay);
        EXPECT_EQ(failure->file, file);
        for (const QString& part : c.inTheWay) EXPECT_TRUE(failure->why.contains(part)) << failure->why.toStdString();
        EXPECT_FALSE(p.contains("onboarding.completedStage"));

        QSignalSpy told(&p, &Preferences::saveFailed);
        p.set("stats.enabled", false);
        EXPECT_EQ(p.boolValue("stats.enabled"), false) << "kept in memory";
        p.sync();
        EXPECT_TRUE(p.saveFailing());
        EXPECT_EQ(told.count(), 0) << "told at the start already";
        EXPECT_EQ(modeOf(file), mode) << "left exactly as it was";
        EXPECT_EQ(QFileInfo(file).symLinkTarget(), linkTarget);
        EXPECT_FALSE(QFileInfo::exists(elsewhere + "/missing.json")) << "nothing made through the link";
        if (QFileInfo(file).isDir() && !QFileInfo(file).isSymLink()) {
            EXPECT_EQ(contentOf(file + "/inside.txt"), "kept");
        }

        // The user moves it away: the next change is saved, with what was kept meanwhile.
        QFile::remove(file);
        QDir(file).removeRecursively();
        p.set("update.autoInstall", false);
        p.sync();
        EXPECT_FALSE(p.saveFailing());
        p.reload();
        EXPECT_EQ(p.boolValue("stats.enabled"), false);
        EXPECT_EQ(p.boolValue("update.autoInstall"), false);
        p.remove("stats.enabled");
        p.remove("update.autoInstall");
    }
}

// Two processes changing the settings at once (the program and a second start, or a tool):
// every file on disk is the whole of one writer's state as it last saw the other's, so no
// writer's change is ever undone by the other, and its keys never come from two moments.
TEST_F(PreferencesTest, TwoWritersNeverMixTheirChanges) {
    const QString file = Preferences::shared().filePath();
    constexpr int count = 100;
    const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString& name : names) {
        auto& w = writers.emplace_back(std::make_unique<QProcess>());
        w->setProcessChannelMode(QProcess::ForwardedChannels);
        w->start(QStringLiteral(VT_BINARY_DIR "/tests/vt-prefs-writer"), {name, QString::number(count)});
        ASSERT_TRUE(w->waitForStarted());
    }
    const auto valueIn = [](const QJsonObject& o, const QString& key) { return o.value(key).toInt(0); };
    QHash<QString, std::pair<int, int>> last;
    int mixed = 0, undone = 0, reads = 0;
    const auto check = [&] {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray bytes = f.readAll();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << "a whole file every time";
        ++reads;
        for (const QString& name : names) {
            const int first = valueIn(doc.object(), name + ".first");
            const int second = valueIn(doc.object(), name + ".second");
            if (second > first || first > second + 1) ++mixed;
            auto& [lastFirst, lastSecond] = last[name];
            if (first < lastFirst || second < lastSecond) ++undone;
            lastFirst = first;
            lastSecond = second;
        }
    };
    const auto running = [](auto& w) {
        w->waitForFinished(0);
        return w->state() != QProcess::NotRunning;
    };
    while (std::any_of(writers.begin(), writers.end(), running)) check();
    for (auto& w : writers) EXPECT_EQ(w->exitCode(), 0);
    check();
    EXPECT_GT(reads, 1);
    EXPECT_EQ(mixed, 0) << "a writer's two keys from two moments";
    EXPECT_EQ(undone, 0) << "a writer's change undone by the other";
    for (const QString& name : names) EXPECT_EQ(last[name], std::pair(count, count)) << name.toStdString();
}

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject objectOf(const QString& path) { return QJsonDocument::fromJson(bytesOf(path)).object(); }

// Writes `bytes` into the file in place, as an editor or `echo … >` saves: the file opened
// truncated, then written.
bool writeInPlace(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && whole;
}

} // namespace

// A typo left by hand stays as the user left it, byte for byte, through the start's own
// writes (a cleanup done, prompts seeded, the onboarding stage put back), start after
// start, and every start tells it; what the program keeps meanwhile is in memory. A
// setting the user changes is saved over it, and the file reads again.
TEST_F(PreferencesTest, TheStartsOwnWritesLeaveADamagedFileAsTheUserLeftIt) {
    auto& p = Preferences::shared();
    const QString file = p.filePath();
    const QByteArray typo = "{\n  \"hotkeys.rangeSelect\": \"Ctrl+Alt+R\"\n  \"send.checked\": [\"txt\"]\n}\n";
    vt::test::writeFile(file, typo);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        p.reload();
        const std::optional<Preferences::Unreadable> told = p.takeUnreadable();
        ASSERT_TRUE(told) << "every start tells it";
        EXPECT_TRUE(told->place.startsWith("3번째 줄")) << told->place.toStdString();
        EXPECT_EQ(bytesOf(told->copy), typo);
        LegacyCleanup::purgeIfNeeded(p);
        SendTargetStore(p).prompts();
        OnboardingLatch::launchStage(p, true);
        p.sync();
        EXPECT_EQ(bytesOf(file), typo);
        EXPECT_TRUE(p.fileUnreadable());
        EXPECT_FALSE(p.saveFailing()) << "held back on purpose, not a failure to tell";
        EXPECT_EQ(p.boolValue(LegacyCleanup::purgedKey), true) << "kept in memory";
    }
    p.set("stats.enabled", false);
    p.sync();
    const QJsonObject saved = objectOf(file);
    EXPECT_EQ(saved.value("stats.enabled"), QJsonValue(false));
    EXPECT_EQ(saved.value(LegacyCleanup::purgedKey), QJsonValue(true)) << "what waited is saved with it";
    EXPECT_FALSE(p.fileUnreadable());
    p.reload();
    EXPECT_FALSE(p.takeUnreadable()) << "nothing to tell once the file reads";
}

// An editor saving in place empties the file, then writes it. A save of the program's
// that meets it empty or cut short reads it again until it holds the user's whole file,
// and lays its change over that; a file that rests cut short is a damaged file: kept,
// told, and not written over by the program, its change saved once the file reads.
TEST_F(PreferencesTest, AnEditorSavingInPlaceNeverCostsASetting) {
    auto& p = Preferences::shared();
    const QString file = p.filePath();
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray users = R"({"hotkeys.rangeSelect": "Ctrl+Alt+R", "legacy.vellumTapePurged": true, )"
                             R"("onboarding.completedStage": 2, "my.own": "손으로 넣은 값"})";
    const auto copies = [&] { return QDir(folder).entryList({"vellumtape-unreadable-*.json"}, QDir::Files); };
    const struct {
        const char* what;
        qsizetype first; // what the editor has written when the program saves
        bool rests;      // and the editor writes no more until the save is over
    } cases[] = {
        {"met empty", 0, false},
        {"met cut short", users.size() / 2, false},
        {"cut short, resting", users.size() / 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : copies()) QFile::remove(folder + "/" + name);
        vt::test::writeFile(file, users);
        p.reload();
        std::promise<void> begun;
        std::promise<void> go;
        std::thread editor([&] {
            const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, users.constData(), size_t(c.first)), c.first);
            begun.set_value();
            if (c.rests) go.get_future().wait();
            else std::this_thread::sleep_for(std::chrono::milliseconds(60)); // a slow editor
            ASSERT_EQ(::write(fd, users.constData() + c.first, size_t(users.size() - c.first)), users.size() - c.first);
            ::close(fd);
        });
        begun.get_future().wait();
        p.set("update.lastNotifiedTag", "v2", Preferences::Change::housekeeping);
        p.sync(); // the save meets the editor's file as it is now
        if (c.rests) {
            EXPECT_EQ(bytesOf(file), users.left(c.first)) << "not written over";
            ASSERT_EQ(copies().size(), 1);
            EXPECT_EQ(bytesOf(folder + "/" + copies()[0]), users.left(c.first));
            EXPECT_TRUE(p.takeUnreadable()) << "told";
            go.set_value();
        }
        editor.join();
        if (c.rests) p.sync();
        const QJsonObject saved = objectOf(file);
        for (const QString& key : QJsonDocument::fromJson(users).object().keys())
            EXPECT_TRUE(saved.contains(key)) << key.toStdString();
        EXPECT_EQ(saved.value("update.lastNotifiedTag"), QJsonValue("v2"));
        if (!c.rests) {
            EXPECT_TRUE(copies().isEmpty());
            EXPECT_FALSE(p.takeUnreadable());
        }
    }
}

// A hand edit while the program runs is read at once: the program uses it, and whatever
// shows the changed keys hears of them.
TEST_F(PreferencesTest, AHandEditWhileTheProgramRunsIsSeen) {
    auto& p = Preferences::shared();
    p.set("stats.enabled", true);
    p.set("archive.retentionDays", 7);
    p.sync();
    QStringList heard;
    QObject::connect(&p, &Preferences::changed, &p, [&](const QString& key) { heard << key; });
    const QString file = p.filePath();
    ASSERT_TRUE(writeInPlace(file, R"({"stats.enabled": false, "archive.retentionDays": 7, "my.own": 1})"));
    ASSERT_TRUE(vt::test::spinUntil([&] { return p.boolValue("stats.enabled") == false && p.contains("my.own"); }));
    // And a file renamed over it (a script's save), then edited in place again.
    vt::test::writeFile(file + ".new", R"({"stats.enabled": true, "archive.retentionDays": 30})");
    ASSERT_EQ(::rename(QFile::encodeName(file + ".new"), QFile::encodeName(file)), 0);
    ASSERT_TRUE(vt::test::spinUntil([&] { return p.integerValue("archive.retentionDays") == 30; }));
    ASSERT_TRUE(writeInPlace(file, R"({"stats.enabled": true, "archive.retentionDays": 1})"));
    ASSERT_TRUE(vt::test::spinUntil([&] { return p.integerValue("archive.retentionDays") == 1; }));
    EXPECT_TRUE(heard.contains("stats.enabled"));
    EXPECT_TRUE(heard.contains("my.own"));
    EXPECT_EQ(heard.count("archive.retentionDays"), 2);
    QObject::disconnect(&p, &Preferences::changed, &p, nullptr);
}
