/*
 * Moves archives of real chunk files between roots in a test home and checks the ways a move can
 * end: completed, resumed from a written record, or failed. Each test changes the location in the
 * settings before the move starts, so the root being left is already an earlier location by then;
 * success takes it off that list and failure leaves it there. The fixture stores the signals of
 * `relocation` in `outcome` and `progress`, and a test waits with `finish` before it reads either.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Stores/ArchiveRelocation.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "tests/support/Await.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::writeChunk;

namespace {

class ArchiveRelocationTest : public vt::test::HomeTest {
protected:
    // Members are initialized in the order of declaration: `settings` has to stand before
    // `relocation`, which is constructed from it.
    ArchiveSettings settings{Preferences::shared()};
    ArchiveRelocation relocation{Preferences::shared(), settings};
    QString fallback = ArchiveStore::defaultFallback();
    // These initializers run in the constructor, before SetUp, so the base class must have made
    // `home` by then.
    QString first = home->root() + QStringLiteral("/a/vellumtape-archive");
    QString second = home->root() + QStringLiteral("/b/vellumtape-archive");
    // The outer optional tells whether `finished` has come, the inner one holds its error: empty
    // outside is still running, set outside and empty inside is success.
    std::optional<std::optional<QString>> outcome;
    QList<std::pair<int, int>> progress;

    void SetUp() override {
        QObject::connect(&relocation, &ArchiveRelocation::finished,
                         [this](const std::optional<QString>& error) { outcome = error; });
        QObject::connect(&relocation, &ArchiveRelocation::progressChanged,
                         [this](int done, int total) { progress << std::pair(done, total); });
    }
    // The day folder is fixed, so `start` has to lie on 2030-01-01 in UTC, the offset 0 given to
    // the name: 1893456000 is that day's midnight.
    QString put(const QString& root, double start, const QString& stream = QStringLiteral("mic")) {
        return writeChunk(root + QStringLiteral("/2030-01-01/") + stream + u'/' + ArchiveName::fileName(start, 0));
    }
    bool finish() { return vt::test::spinUntil([this] { return outcome.has_value(); }); }
    // Collects the names in the day folder of each stream. A folder that does not exist lists as
    // empty, so a root that was never made counts as holding no files.
    QStringList files(const QString& root) const {
        QStringList out;
        for (const QString& stream : ArchiveStore::streams())
            out << QDir(root + QStringLiteral("/2030-01-01/") + stream).entryList(QDir::Files);
        return out;
    }
};

TEST_F(ArchiveRelocationTest, ACompletedMoveForgetsTheRootsItEmptied) {
    // The user chose `first` and left an archive there, then chose `second` and declined
    // the move: `first` stays readable as an earlier root.
    settings.setLocation(first);
    put(first, 1893456000);
    // The fallback is a source of the move as well: with the chunk in `first` this makes the total
    // of 2 that the last progress report shows.
    put(fallback, 1893456060, QStringLiteral("sys"));
    settings.setLocation(second);
    EXPECT_EQ(settings.earlierLocations(), QStringList{first});
    // Made while `second` is still the chosen root, so this store reads the roots as they were
    // before the change to `third`.
    const auto old = settings.makeStore();
    EXPECT_EQ(old->usage(1893456000 + 100000).bytes > 0, true);

    // Now a third root, moving everything.
    const QString third = home->root() + QStringLiteral("/c/vellumtape-archive");
    settings.setLocation(third);
    ASSERT_TRUE(relocation.start(*old, third));
    EXPECT_FALSE(relocation.start(*old, third)) << "one move at a time";
    EXPECT_TRUE(relocation.isRunning());
    // Checked before anything waits for the move: the record is written by `start` itself, so that
    // a process ending early leaves it behind.
    EXPECT_TRUE(Preferences::shared().contains(QString::fromLatin1(ArchiveRelocation::pendingKey)));
    ASSERT_TRUE(finish());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(progress.last(), std::pair(2, 2));
    EXPECT_EQ(files(third).size(), 2);
    EXPECT_TRUE(files(first).isEmpty());
    // `second` became an earlier root when `third` was chosen, so the move has to clear two
    // entries here, `first` and `second`.
    EXPECT_TRUE(settings.earlierLocations().isEmpty()) << settings.earlierLocations().join(u',').toStdString();
    EXPECT_FALSE(Preferences::shared().contains(QString::fromLatin1(ArchiveRelocation::pendingKey)));
    EXPECT_FALSE(relocation.isRunning());
}

TEST_F(ArchiveRelocationTest, AMoveCutShortByTheEndOfTheProcessGoesOnAtTheNextStart) {
    settings.setLocation(first);
    const QString a = put(first, 1893456000);
    const QString b = put(first, 1893456060);
    settings.setLocation(second);
    // What `start` writes down, as the last run left it: one chunk already arrived whole.
    QJsonObject record{{QStringLiteral("configured"), first},
                       {QStringLiteral("fallback"), fallback},
                       {QStringLiteral("destination"), second}};
    Preferences::shared().set(QString::fromLatin1(ArchiveRelocation::pendingKey),
                              QString::fromUtf8(QJsonDocument(record).toJson()));
    QDir().mkpath(second + QStringLiteral("/2030-01-01/mic"));
    // Chunk `a` now lies in both roots. The resumed move has to delete the source without adding a
    // second copy, hence 2 files in the end and not 3.
    ASSERT_TRUE(QFile::copy(a, second + QStringLiteral("/2030-01-01/mic/") + QFileInfo(a).fileName()));

    // A new object knows nothing of a move but what the preferences hold, just like one in a new
    // process. It needs its own slot, as the fixture's listens to `relocation`.
    ArchiveRelocation nextRun(Preferences::shared(), settings);
    std::optional<std::optional<QString>> ended;
    QObject::connect(&nextRun, &ArchiveRelocation::finished, [&](const std::optional<QString>& e) { ended = e; });
    ASSERT_TRUE(nextRun.resumePending());
    ASSERT_TRUE(vt::test::spinUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(ended->has_value());
    EXPECT_EQ(files(second).size(), 2);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    EXPECT_TRUE(settings.earlierLocations().isEmpty());
    EXPECT_FALSE(nextRun.resumePending()) << "nothing is left to resume";
}

TEST_F(ArchiveRelocationTest, AFailedMoveKeepsTheOldRootReadable) {
    settings.setLocation(first);
    put(first, 1893456000);
    const auto old = settings.makeStore();
    // The destination's parent is a file: no folder can be made there.
    vt::test::writeFile(home->root() + QStringLiteral("/blocked"), "x");
    const QString bad = home->root() + QStringLiteral("/blocked/vellumtape-archive");
    settings.setLocation(bad);
    // `start` accepts the move although the folder cannot be made; the failure arrives later
    // through `finished`.
    ASSERT_TRUE(relocation.start(*old, bad));
    ASSERT_TRUE(finish());
    ASSERT_TRUE(outcome->has_value());
    EXPECT_FALSE((*outcome)->isEmpty());
    EXPECT_EQ(settings.earlierLocations(), QStringList{first});
    EXPECT_EQ(files(first).size(), 1);
    // A failed move is over too: its record goes, so it is not taken up again at the next start.
    EXPECT_FALSE(Preferences::shared().contains(QString::fromLatin1(ArchiveRelocation::pendingKey)));
}

} // namespace
