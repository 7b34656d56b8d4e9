#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;

namespace {
QUrl fileURL(const QString& path) { return QUrl::fromLocalFile(path); }
} // namespace

TEST(ChunkFile, ParsesBufferNames) {
    struct Case {
        const char* name;
        std::optional<double> start;
    };
    const Case cases[] = {
        {"chunk-1717171717123.m4a", 1717171717.123},
        {"chunk-0.m4a", 0.0},
        {"chunk--1500.m4a", -1.5},
        {"chunk-+42.m4a", 0.042},
        {"chunk-1717171717123", 1717171717.123},  // the extension is not examined
        {"chunk-1717171717123.lvl", 1717171717.123},
        {"chunk-.m4a", std::nullopt},
        {"chunk-12a.m4a", std::nullopt},
        {"chunk- 12.m4a", std::nullopt},
        {"chunk-12 .m4a", std::nullopt},
        {"chunk--.m4a", std::nullopt},
        {"chunk-99999999999999999999.m4a", std::nullopt}, // beyond 64 bits
        {"take-1.m4a", std::nullopt},
        {"Chunk-1.m4a", std::nullopt},
        {"2024-05-01T13-05-09.123+0900.m4a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = fileURL(QStringLiteral("/b/mic/") + QString::fromLatin1(c.name));
        const auto chunk = ChunkFile::fromBufferURL(url);
        ASSERT_EQ(chunk.has_value(), c.start.has_value());
        if (!chunk) continue;
        EXPECT_DOUBLE_EQ(chunk->start, *c.start);
        EXPECT_EQ(chunk->length, 60.0);
        EXPECT_EQ(chunk->url, url);
    }
    // The largest and smallest 64-bit values still parse.
    EXPECT_TRUE(ChunkFile::fromBufferURL(fileURL("/b/chunk-9223372036854775807.m4a")));
    EXPECT_TRUE(ChunkFile::fromBufferURL(fileURL("/b/chunk--9223372036854775808.m4a")));
    EXPECT_FALSE(ChunkFile::fromBufferURL(fileURL("/b/chunk-9223372036854775808.m4a")));
}

TEST(ChunkFile, BufferNameRoundTripsWholeMilliseconds) {
    const QString name = ChunkFile::bufferFileName(1717171717123);
    EXPECT_EQ(name, QStringLiteral("chunk-1717171717123.m4a"));
    const auto chunk = ChunkFile::fromBufferURL(fileURL("/b/" + name));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(ChunkFile::millisecondKey(chunk->start), 1717171717123);
}

TEST(ChunkFile, SidecarsTakeTheChunksBaseName) {
    const QUrl chunk = fileURL("/data/buffer/mic/chunk-1000.m4a");
    EXPECT_EQ(LevelSidecar::url(chunk).toLocalFile(), QStringLiteral("/data/buffer/mic/chunk-1000.lvl"));
    EXPECT_EQ(TranscriptSidecar::url(chunk).toLocalFile(), QStringLiteral("/data/buffer/mic/chunk-1000.json"));
    const QUrl archived = fileURL("/a/2024-05-01/mic/2024-05-01T13-05-09.123+0900.m4a");
    EXPECT_EQ(LevelSidecar::url(archived).toLocalFile(),
              QStringLiteral("/a/2024-05-01/mic/2024-05-01T13-05-09.123+0900.lvl"));
    // A dot in a folder name is not an extension; a name without one gets the extension appended.
    EXPECT_EQ(LevelSidecar::url(fileURL("/x.y/chunk")).toLocalFile(), QStringLiteral("/x.y/chunk.lvl"));
    // Characters that need escaping in a URL survive.
    EXPECT_EQ(TranscriptSidecar::url(fileURL("/가 나/#1%.m4a")).toLocalFile(), QStringLiteral("/가 나/#1%.json"));
}

TEST(ChunkFile, CoverageJoinsStartsWithinHalfASecond) {
    struct Case {
        QList<double> starts;
        QList<TimeRange> spans;
    };
    const Case cases[] = {
        {{}, {}},
        {{0, 60.4, 120.8}, {{0, 180.8}}},
        {{0, 60.4, 121}, {{0, 120.4}, {121, 181}}},
        {{120.8, 0, 60.4}, {{0, 180.8}}},              // sorted first
        {{0, 60.5}, {{0, 120.5}}},                     // exactly 0.5 s later still joins
        {{0, 60.50001}, {{0, 60}, {60.50001, 120.50001}}},
        {{0, 30}, {{0, 90}}},                          // overlap
        {{0, 0}, {{0, 60}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChunkFile::coverage(c.starts), c.spans);
}

TEST(ChunkFile, MergedLetsTheFirstListWinPerMillisecond) {
    const ChunkFile ring(fileURL("/ring/chunk-60000.m4a"), 60.0, 60);
    const ChunkFile ringEarly(fileURL("/ring/chunk-0.m4a"), 0.0, 60);
    const ChunkFile archivedSame(fileURL("/archive/a.m4a"), 60.0004, 60);  // same millisecond
    const ChunkFile archivedOther(fileURL("/archive/b.m4a"), 60.0006, 60); // next millisecond
    const ChunkFile archivedOld(fileURL("/archive/c.m4a"), -60.0, 60);

    const auto merged = ChunkFile::merged({ring, ringEarly}, {archivedSame, archivedOther, archivedOld});
    const QList<ChunkFile> expected{archivedOld, ringEarly, ring, archivedOther};
    EXPECT_EQ(merged, expected);

    // Duplicates inside one list collapse too, the earlier entry kept.
    const ChunkFile dup(fileURL("/ring/other.m4a"), 0.0, 60);
    EXPECT_EQ(ChunkFile::merged({ringEarly, dup}, {}), QList<ChunkFile>{ringEarly});
    // Equal starts keep their order of arrival (stable sort).
    const ChunkFile near(fileURL("/x.m4a"), 0.0006, 60);
    EXPECT_EQ(ChunkFile::merged({near}, {ringEarly}), (QList<ChunkFile>{ringEarly, near}));
}

TEST(ChunkFile, RemoveDeletesTheChunkWithBothSidecars) {
    QTemporaryDir dir;
    const QString base = dir.path() + "/chunk-1000";
    test::writeFile(base + ".m4a", "audio");
    test::writeFile(base + ".lvl", QByteArray(8, '\0'));
    test::writeFile(base + ".json", "[]");
    test::writeFile(dir.path() + "/chunk-2000.lvl", "keep");
    ChunkFile(fileURL(base + ".m4a"), 1, 60).remove();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chunk-2000.lvl"});

    // Without sidecars (and even without the file) nothing is reported.
    test::writeFile(base + ".m4a", "audio");
    ChunkFile(fileURL(base + ".m4a"), 1, 60).remove();
    EXPECT_FALSE(QFileInfo::exists(base + ".m4a"));
    ChunkFile(fileURL(base + ".m4a"), 1, 60).remove();
}
