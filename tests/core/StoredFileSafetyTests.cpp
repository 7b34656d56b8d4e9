// Our folders as an attacker or a full disk leaves them: FIFOs and symlinks planted where
// our files belong, a disk that fills while we write, and other users on the machine.
// Nothing may block, follow a link out of our folders, report a failed write as done or
// leave a recording readable by others.
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Directory/DirectoryCache.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Stores/PendingStore.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Usage/UsageEventSpool.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vt;
using vt::test::SmallDisk;
using vt::test::writeChunk;
using vt::test::writeFile;

namespace {

void makeFifo(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

void makeLink(const QString& target, const QString& link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

int modeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

PendingSession pendingRecord(const QString& id, const QString& sessions) {
    PendingSession s;
    s.id = id;
    s.sessionDirectory = QUrl::fromLocalFile(sessions + "/" + id);
    s.audioURL = QUrl::fromLocalFile(sessions + "/" + id + "/capture.m4a");
    s.captureStart = QDateTime::fromSecsSinceEpoch(1717171000, QTimeZone::utc());
    s.captureEnd = QDateTime::fromSecsSinceEpoch(1717171717, QTimeZone::utc());
    return s;
}

UsageEvent usageEvent(const QString& id) {
    UsageEvent e;
    e.eventId = id;
    e.event = rawValue(UsageEventKind::appAlive);
    e.occurredAt = QDateTime::fromSecsSinceEpoch(1'741'064'767, QTimeZone::utc());
    e.appVersion = QStringLiteral("1.0");
    return e;
}

class StoredFileSafety : public vt::test::HomeTest {};

} // namespace

// Every reader of our folders meets a FIFO where its file belongs: none blocks (a blocked
// open would hang this test), and each treats it as a file it cannot read.
TEST_F(StoredFileSafety, FifosNamedLikeOurFilesBlockNothing) {
    const QString app = home->appSupport();
    RingBufferStore ring(app + "/buffer");
    const QString chunk = ring.streamDirectory("mic") + "/chunk-1717171717000.m4a";
    makeFifo(chunk);
    const QUrl real = QUrl::fromLocalFile(writeChunk(ring.streamDirectory("mic") + "/chunk-1717171777000.m4a"));
    makeFifo(LevelSidecar::url(real).toLocalFile());
    makeFifo(TranscriptSidecar::url(real).toLocalFile());
    EXPECT_EQ(ring.pruneUnfinalized(RingBufferStore::streams()).removed, 0);
    const auto listed = ring.chunks("mic");
    ASSERT_EQ(listed.size(), 1) << "only the regular chunk is listed";
    EXPECT_EQ(listed.front().url, real);
    EXPECT_FALSE(LevelSidecar::read(real));
    EXPECT_FALSE(TranscriptSidecar::read(real));

    PendingStore pending(app + "/pending", app + "/sessions");
    makeFifo(app + "/pending/tmp-1.json");
    pending.save(pendingRecord("tmp-2", app + "/sessions"));
    ASSERT_EQ(pending.all().size(), 1);

    ManualSessionStore manual(app + "/manual");
    const ManualSession session = manual.create(1717171717);
    makeFifo(session.directory + "/notes.json");
    EXPECT_FALSE(session.readNotes());
    makeFifo(session.micDirectory() + "/" + ArchiveName::fileName(1717171717, 32400));
    EXPECT_TRUE(session.chunkURLs("mic").isEmpty());
    EXPECT_TRUE(manual.sweepAndFindUnfinished().isEmpty());

    makeFifo(app + "/usage/spool.jsonl");
    UsageEventSpool spool(app + "/usage");
    EXPECT_TRUE(spool.all().isEmpty());
    spool.append(usageEvent("e1")); // replaces nothing it cannot read, blocks on nothing

    const DirectoryCache cache{app + "/directory.json"};
    makeFifo(cache.fileURL);
    EXPECT_FALSE(cache.load());
    EXPECT_FALSE(cache.isFresh(QDateTime::currentDateTimeUtc()));
}

// A symlink where our file belongs is never followed, not even to a readable file.
TEST_F(StoredFileSafety, SymlinksInPlaceOfOurFilesAreNotFollowed) {
    const QString app = home->appSupport();
    const QString elsewhere = home->root() + "/elsewhere";
    const QUrl chunk = QUrl::fromLocalFile(writeChunk(app + "/buffer/mic/chunk-1717171717000.m4a"));
    writeFile(elsewhere + "/levels", LevelSidecar::encode({0.5f}));
    writeFile(elsewhere + "/lines", R"([{"s":0,"e":1,"t":"안녕하세요"}])");
    makeLink(elsewhere + "/levels", LevelSidecar::url(chunk).toLocalFile());
    makeLink(elsewhere + "/lines", TranscriptSidecar::url(chunk).toLocalFile());
    EXPECT_FALSE(LevelSidecar::read(chunk));
    EXPECT_FALSE(TranscriptSidecar::read(chunk));
    makeLink("/dev/zero", app + "/directory.json");
    EXPECT_FALSE(DirectoryCache{app + "/directory.json"}.load());

    // Writing through a planted link replaces the link, never the file it points to.
    LevelSidecar::write({0.25f}, chunk);
    EXPECT_EQ(contentOf(elsewhere + "/levels"), LevelSidecar::encode({0.5f}));
    EXPECT_EQ(LevelSidecar::read(chunk), QList<float>{0.25f});
}

// Deleting a folder of ours removes a symlink in it, never what the link points to.
TEST_F(StoredFileSafety, DeletionNeverFollowsASymlink) {
    const QString victim = home->root() + "/victim";
    writeFile(victim + "/precious.txt", "keep");
    const auto victimIntact = [&] { return contentOf(victim + "/precious.txt") == "keep"; };

    // The legacy clean-up of a symlinked legacy folder.
    makeLink(victim, home->dataHome() + "/vellum-tape");
    Preferences prefs; // the test home's
    LegacyCleanup::purgeIfNeeded(prefs);
    EXPECT_TRUE(victimIntact());
    EXPECT_FALSE(QFileInfo(home->dataHome() + "/vellum-tape").isSymLink());

    // The manual sweep of a session whose stream folder, or the session itself, is a link.
    ManualSessionStore manual(home->appSupport() + "/manual");
    writeChunk(victim + "/" + ArchiveName::fileName(1717171717, 32400), false); // unfinalized
    const ManualSession session = manual.create(1717171000);
    QDir(session.micDirectory()).removeRecursively();
    makeLink(victim, session.micDirectory());
    makeLink(victim, manual.directory + "/manual-1717171999000");
    manual.sweepAndFindUnfinished();
    EXPECT_TRUE(victimIntact());
    EXPECT_TRUE(QFileInfo::exists(victim + "/" + ArchiveName::fileName(1717171717, 32400)));
    EXPECT_FALSE(QFileInfo::exists(session.directory));

}

// A stream folder (or a folder above it) that is a link leads to someone else's files: the
// start-up sweep, ageing, archiving and relocating never finish, rewrite, move or delete
// anything there, nor leave sidecars beside it.
TEST_F(StoredFileSafety, StreamFoldersThatAreLinksAreLeftAlone) {
    const QString app = home->appSupport();
    const QString outside = home->root() + "/outside";
    const double start = 1717171717;
    const QString archived = ArchiveName::fileName(start, 0);
    const QString day = ArchiveName::dayFolder(start, 0);
    // The user's folder: files named like ours, finished and unfinished, in every place
    // one of our links could lead.
    for (const QString& folder : {outside, outside + "/sys", outside + "/manual-1/mic", outside + "/" + day + "/mic"}) {
        writeChunk(folder + "/chunk-1000.m4a", true);
        writeChunk(folder + "/chunk-1717171717000.m4a", false);
        writeChunk(folder + "/" + archived, false);
    }
    const auto snapshot = [&] {
        QStringList out;
        QDirIterator it(outside, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            out << info.filePath() + ":" + QString::number(info.size()) + ":" + QString::number(modeOf(info.filePath()), 8);
        }
        out.sort();
        return out;
    };
    const QStringList before = snapshot();
    ASSERT_EQ(before.size(), 17); // twelve files in five folders

    int finisherCalls = 0;
    const UnfinishedChunk::Finisher finisher = [&](const QString&) {
        ++finisherCalls;
        return UnfinishedChunk::Result{UnfinishedChunk::Outcome::unreadable, {}};
    };
    const auto sweepBuffer = [&] {
        RingBufferStore ring(app + "/buffer");
        ring.pruneUnfinalized(RingBufferStore::streams(), finisher);
        ring.pruneUnfinalized(RingBufferStore::streams()); // without a finisher: deletes what is unfinished
        ring.prune(start + 1e6);
        return ring.chunks("sys").size() + ring.chunks("mic").size();
    };
    const auto sweepManual = [&] {
        ManualSessionStore manual(app + "/manual");
        const auto offered = manual.sweepAndFindUnfinished(std::nullopt, finisher);
        manual.sweepAndFindUnfinished();
        manual.remove(ManualSession{"manual-1", manual.directory + "/manual-1"});
        return qsizetype(offered.size()) + ManualSession{"manual-1", manual.directory + "/manual-1"}.chunkURLs("mic").size();
    };
    const auto sweepArchive = [&] {
        ArchiveStore archive(std::nullopt, app + "/archive");
        const auto listed = archive.chunks("mic", {start - 100, start + 100}).size();
        archive.relocate(home->root() + "/moved/vellumtape-archive");
        archive.prune(1, start + 1e8);
        archive.removeAll();
        return listed;
    };
    const struct {
        const char* name;
        QString link;
        QString target;
        std::function<qsizetype()> sweep;
    } cases[] = {
        {"buffer stream folder", app + "/buffer/sys", outside, sweepBuffer},
        {"buffer folder", app + "/buffer", outside, sweepBuffer},
        {"manual folder", app + "/manual", outside, sweepManual},
        {"archive root", app + "/archive", outside, sweepArchive},
        {"archive day folder", app + "/archive/" + day, outside + "/" + day, sweepArchive},
        {"archive stream folder", app + "/archive/" + day + "/mic", outside + "/" + day + "/mic", sweepArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        removeRecursively(app);
        makeLink(c.target, c.link);
        finisherCalls = 0;
        EXPECT_EQ(c.sweep(), 0) << "nothing of the linked folder is listed";
        EXPECT_EQ(finisherCalls, 0);
        EXPECT_EQ(snapshot(), before);
    }
}

// Other users on the machine read nothing of ours: folders 0700, files 0600, and the
// folders an older version left open are closed at start.
TEST_F(StoredFileSafety, FoldersArePrivateAndFilesOwnerOnly) {
    const QString app = home->appSupport();
    QDir().mkpath(app + "/buffer/mic");
    ::chmod(QFile::encodeName(app).constData(), 0755);
    ::chmod(QFile::encodeName(app + "/buffer").constData(), 0755);
    AppPaths::securePrivateFolders();
    EXPECT_EQ(modeOf(app), 0700);
    EXPECT_EQ(modeOf(app + "/buffer"), 0700);

    PendingStore pending(app + "/pending", app + "/sessions");
    pending.save(pendingRecord("tmp-3", app + "/sessions"));
    EXPECT_EQ(modeOf(app + "/pending"), 0700);
    EXPECT_EQ(modeOf(app + "/pending/tmp-3.json"), 0600);

    ManualSessionStore manual(app + "/manual");
    const ManualSession session = manual.create(1717171717);
    session.writeNotes({});
    for (const QString& folder : {manual.directory, session.directory, session.micDirectory(), session.sysDirectory()})
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
    EXPECT_EQ(modeOf(session.directory + "/notes.json"), 0600);

    const QUrl chunk = QUrl::fromLocalFile(writeChunk(app + "/buffer/mic/chunk-1.m4a"));
    LevelSidecar::write({0.5f}, chunk);
    TranscriptSidecar::write({}, chunk);
    EXPECT_EQ(modeOf(LevelSidecar::url(chunk).toLocalFile()), 0600);
    EXPECT_EQ(modeOf(TranscriptSidecar::url(chunk).toLocalFile()), 0600);

    UsageEventSpool spool(app + "/usage");
    spool.append(usageEvent("e1"));
    EXPECT_EQ(modeOf(app + "/usage"), 0700);
    EXPECT_EQ(modeOf(app + "/usage/spool.jsonl"), 0600);

    const DirectoryCache cache{app + "/directory.json"};
    cache.save({}, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(modeOf(cache.fileURL), 0600);
}

// A disk that fills up: every write fails loudly and leaves the earlier file as it was
// (before, the platform's save file reported success and left 0 bytes in its place).
TEST_F(StoredFileSafety, FullDiskLeavesEarlierFilesIntact) {
    SmallDisk disk(64 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    const QString app = disk.path() + "/vellumtape";

    const QUrl chunk = QUrl::fromLocalFile(writeChunk(app + "/buffer/mic/chunk-1.m4a"));
    const QList<float> levels(60, 0.5f);
    LevelSidecar::write(levels, chunk);
    TranscriptSidecar::write({{0, 1, QStringLiteral("안녕하세요")}}, chunk);
    PendingStore pending(app + "/pending", app + "/sessions");
    pending.save(pendingRecord("tmp-4", app + "/sessions"));
    const QByteArray pendingBefore = contentOf(app + "/pending/tmp-4.json");
    ManualSessionStore manual(app + "/manual");
    const ManualSession session = manual.create(1717171717);
    ManualSessionNotes notes;
    notes.attendees = {QStringLiteral("김민지")};
    session.writeNotes(notes);
    UsageEventSpool spool(app + "/usage");
    spool.append(usageEvent("e1"));
    const QByteArray spoolBefore = contentOf(app + "/usage/spool.jsonl");
    const DirectoryCache cache{app + "/directory.json"};
    cache.save({{QStringLiteral("김민지"), QStringLiteral("minji@quarnix.example"), QStringLiteral("U1")}},
               QDateTime::currentDateTimeUtc());
    const QByteArray cacheBefore = contentOf(cache.fileURL);

    disk.fill();
    const qsizetype logStart = DebugLog::shared().entries().size();
    EXPECT_ANY_THROW(LevelSidecar::write(QList<float>(600, 0.25f), chunk));
    EXPECT_EQ(LevelSidecar::read(chunk), levels);
    EXPECT_ANY_THROW(TranscriptSidecar::write({{0, 1, QString(2000, u'가')}}, chunk));
    EXPECT_EQ(TranscriptSidecar::read(chunk)->size(), 1);

    PendingSession changed = pendingRecord("tmp-4", app + "/sessions");
    changed.jobId = QString(4000, u'j');
    pending.save(changed);
    EXPECT_EQ(contentOf(app + "/pending/tmp-4.json"), pendingBefore);
    bool loggedPending = false;
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = logStart; i < entries.size(); ++i)
        loggedPending = loggedPending || entries[i].message.startsWith(QStringLiteral("pending 저장 실패 tmp-4: "));
    EXPECT_TRUE(loggedPending);

    ManualSessionNotes more;
    more.attendees = QStringList(500, QStringLiteral("참석자"));
    session.writeNotes(more);
    EXPECT_EQ(session.readNotes(), notes);

    spool.append(usageEvent(QString(3000, u'e')));
    EXPECT_EQ(contentOf(app + "/usage/spool.jsonl"), spoolBefore) << "no partial line is left behind";
    EXPECT_EQ(spool.all().size(), 1);

    QList<DirectoryEntry> many;
    for (int i = 0; i < 500; ++i) many.append({QStringLiteral("이름%1").arg(i), QStringLiteral("a%1@quarnix.example").arg(i), QString::number(i)});
    cache.save(many, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(contentOf(cache.fileURL), cacheBefore);
}
