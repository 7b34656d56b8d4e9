#include "Config/Preferences.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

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
// named for when they were found, before anything writes the file; the user is told once.
// An empty file holds nothing to keep.
TEST_F(PreferencesTest, UnreadableBytesAreKeptBesideTheFileBeforeAnythingWritesIt) {
    auto& p = Preferences::shared();
    p.takeUnreadableCopy();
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
    } cases[] = {
        {"a cut closing brace", whole.chopped(1), true},
        {"JSON that is no object", "[1, 2]", true},
        {"an empty file", "", false},
        {"only white space", " \n\t\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : copies()) QFile::remove(folder + "/" + name);
        vt::test::writeFile(file, c.bytes);
        QSignalSpy told(&p, &Preferences::unreadableCopyKept);
        p.reload();
        EXPECT_FALSE(p.contains("onboarding.stage")) << "it reads as no preferences";
        const QStringList made = copies();
        ASSERT_EQ(made.size(), c.kept ? 1 : 0);
        const std::optional<QString> copy = p.takeUnreadableCopy();
        EXPECT_EQ(copy.has_value(), c.kept);
        EXPECT_FALSE(p.takeUnreadableCopy()) << "told once";
        if (!c.kept) continue;
        EXPECT_EQ(*copy, folder + "/" + made[0]);
        EXPECT_EQ(contentOf(*copy), c.bytes);
        EXPECT_EQ(QFileInfo(*copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        // The same bytes found at the next start (nothing wrote the file meanwhile): kept already.
        p.reload();
        EXPECT_EQ(copies(), made);
        EXPECT_FALSE(p.takeUnreadableCopy());

        // The file is written again; the copy stays as it was.
        p.set("stats.enabled", false);
        EXPECT_EQ(contentOf(*copy), c.bytes);
        EXPECT_EQ(p.boolValue("stats.enabled"), false);

        // Damaged while the program runs: kept before the next write, and told.
        vt::test::writeFile(file, c.bytes + " ");
        p.set("stats.enabled", true);
        EXPECT_EQ(copies().size(), 2);
        EXPECT_EQ(told.count(), 1);
        const std::optional<QString> second = p.takeUnreadableCopy();
        ASSERT_TRUE(second);
        EXPECT_EQ(contentOf(*second), c.bytes + " ");
    }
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
        EXPECT_EQ(mode(file), 0600);
        p.set("send.webhookURL", "https://flows.quarnix.example/webhook/a");
        EXPECT_EQ(mode(file), 0600);
        p.reload();
        EXPECT_EQ(p.stringValue("send.webhookURL"), QStringLiteral("https://flows.quarnix.example/webhook/a"));
    }
}
