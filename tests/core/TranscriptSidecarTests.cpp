/*
 * Checks how the lines recognised in an audio chunk are stored in a JSON file beside it and how
 * the files of many chunks become one preview track. TranscriptSidecar writes, reads and removes
 * the file of a single chunk. TranscriptTrack reads chunks through a replaceable reader function,
 * moves their lines to recording time and lists as pending the chunks whose reader returns
 * nothing. An empty list and no list therefore mean different things throughout: the first is a
 * finished chunk without speech, the second a chunk with no usable result.
 */
#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Audio/TranscriptTrack.h"
#include "VellumtapeCore/Support/Error.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace vt;

namespace {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The path need not exist, since the tests using it read through a table and not from disk. Every
// chunk is given a length of 60 s.
ChunkFile chunkAt(double start, const char* name) {
    return ChunkFile(QUrl::fromLocalFile(QStringLiteral("/b/mic/") + QString::fromLatin1(name)), start, 60);
}

// Lines by chunk file name; names not in the table have no sidecar.
TranscriptTrack::Reader table(QHash<QString, QList<TranscriptLine>> byName) {
    // The table is captured by value, so the reader remains usable after the argument is gone.
    return [byName](const QUrl& url) -> std::optional<QList<TranscriptLine>> {
        const auto it = byName.find(url.fileName());
        if (it == byName.end()) return std::nullopt;
        return *it;
    };
}

} // namespace

TEST(TranscriptSidecar, WritesCompactJsonInKeyOrder) {
    QTemporaryDir dir;
    const QUrl chunk = QUrl::fromLocalFile(dir.path() + "/chunk-1000.m4a");
    const QList<TranscriptLine> lines{{0, 2.5, QStringLiteral("안녕하세요")},
                                      {3.25, 10, QStringLiteral("a \"quote\" \\ and/or\nnew line")}};
    // The sidecar has the chunk's name with its extension replaced by .json. The audio file itself
    // is never created here, so none of these calls depends on it.
    TranscriptSidecar::write(lines, chunk);
    EXPECT_EQ(contentOf(dir.path() + "/chunk-1000.json"),
              QStringLiteral(R"([{"s":0,"e":2.5,"t":"안녕하세요"},{"s":3.25,"e":10,"t":"a \"quote\" \\ and\/or\nnew line"}])")
                  .toUtf8());
    EXPECT_EQ(TranscriptSidecar::read(chunk), lines);
    EXPECT_TRUE(TranscriptSidecar::exists(chunk));

    TranscriptSidecar::write({}, chunk);
    EXPECT_EQ(contentOf(dir.path() + "/chunk-1000.json"), QByteArray("[]"));
    // An empty list comes back as an empty list and not as std::nullopt, which is how silence is
    // told apart from an unreadable file.
    EXPECT_EQ(TranscriptSidecar::read(chunk), QList<TranscriptLine>{});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chunk-1000.json"}); // nothing left aside

    TranscriptSidecar::remove(chunk);
    EXPECT_FALSE(TranscriptSidecar::exists(chunk));
    TranscriptSidecar::remove(chunk); // missing: ignored
}

TEST(TranscriptSidecar, ANonFiniteTimeThrowsAndKeepsTheOldSidecar) {
    QTemporaryDir dir;
    const QUrl chunk = QUrl::fromLocalFile(dir.path() + "/chunk-1000.m4a");
    TranscriptSidecar::write({{1, 2, QStringLiteral("그대로")}}, chunk);
    // JSON has no form for infinity or NaN, so such a time is refused. The old file must survive
    // the failed write, which the read after the loop confirms.
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(TranscriptSidecar::write({{0, bad, QStringLiteral("x")}}, chunk), Error);
    }
    EXPECT_EQ(TranscriptSidecar::read(chunk), (QList<TranscriptLine>{{1, 2, QStringLiteral("그대로")}}));
    // The directory of the chunk is not created on demand, so even an empty list fails to be
    // written there.
    EXPECT_THROW(TranscriptSidecar::write({}, QUrl::fromLocalFile(dir.path() + "/no/such/chunk.m4a")), Error);
}

TEST(TranscriptSidecar, ReadsTolerantlyButWholeOrNothing) {
    struct Case {
        const char* what;
        QByteArray content;
        std::optional<QList<TranscriptLine>> lines;
    };
    const QList<TranscriptLine> one{{1, 2, QStringLiteral("a/b")}};
    // One bad element discards the whole file: in the case that lacks "t", the valid first line is
    // not returned either. Key order, unknown keys and white space do not matter, but types are
    // strict, so "1" is not taken as a number. A line may have zero length, though it may neither
    // start below 0 nor end before it starts.
    const Case cases[] = {
        {"escaped solidus", R"([{"s":1,"e":2,"t":"a\/b"}])", one},
        {"plain solidus, other order, extra keys, white space", "[ {\"t\":\"a/b\", \"x\":[1], \"e\":2.0, \"s\":1} ]\n", one},
        {"empty array", "[]", QList<TranscriptLine>{}},
        {"one element lacks t", R"([{"s":1,"e":2,"t":"a"},{"s":3,"e":4}])", std::nullopt},
        {"a time given as a string", R"([{"s":"1","e":2,"t":"a"}])", std::nullopt},
        {"text given as a number", R"([{"s":1,"e":2,"t":5}])", std::nullopt},
        {"null text", R"([{"s":1,"e":2,"t":null}])", std::nullopt},
        {"element not an object", R"([[1,2,"a"]])", std::nullopt},
        {"top level object", R"({"s":1,"e":2,"t":"a"})", std::nullopt},
        {"not JSON", "not json", std::nullopt},
        {"cut off", R"([{"s":1,"e":2,"t":"a"})", std::nullopt},
        {"empty file", "", std::nullopt},
        {"a zero-length line at the chunk's start", R"([{"s":0,"e":0,"t":"a"}])", QList<TranscriptLine>{{0, 0, "a"}}},
        {"a negative start", R"([{"s":-1,"e":2,"t":"a"}])", std::nullopt},
        {"an end before its start", R"([{"s":1,"e":2,"t":"a"},{"s":5,"e":4.5,"t":"b"}])", std::nullopt},
        {"a time too large for a double", R"([{"s":1,"e":1e400,"t":"a"}])", std::nullopt},
    };
    QTemporaryDir dir;
    const QUrl chunk = QUrl::fromLocalFile(dir.path() + "/chunk-5.m4a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same file, so the results do not depend on what an earlier case
        // left behind.
        test::writeFile(dir.path() + "/chunk-5.json", c.content);
        EXPECT_EQ(TranscriptSidecar::read(chunk), c.lines);
        EXPECT_TRUE(TranscriptSidecar::exists(chunk)); // the worker never redoes a damaged one
    }
    QFile::remove(dir.path() + "/chunk-5.json");
    // After removal both calls report absence, whereas a damaged file still exists and merely
    // cannot be read.
    EXPECT_FALSE(TranscriptSidecar::read(chunk));
    EXPECT_FALSE(TranscriptSidecar::exists(chunk));
}

TEST(TranscriptTrack, AssemblesPreviewLinesWithStableIds) {
    const QString marker = PreviewTranscript::undecipheredMarker();
    const ChunkFile a = chunkAt(0.5, "a.m4a"), b = chunkAt(60.5, "b.m4a"), silent = chunkAt(120.5, "silent.m4a"),
                    missing = chunkAt(180.5, "missing.m4a");
    // The line from 10 to 8 can only come from a table like this one, as reading such a line from
    // disk rejects the whole file.
    const auto read = table({
        {"a.m4a",
         {{1, 3, QStringLiteral("첫 줄")}, {4, 5, QStringLiteral("구독 부탁드려요")}, {6, 9, marker},
          {10, 8, QStringLiteral("끝나지 않은 말")}}},
        {"b.m4a", {{0, 1, QStringLiteral(" [미인식 발화]")}, {2, 3, QStringLiteral("네.")}}},
        {"silent.m4a", {}},
    });
    using K = PreviewLine::Kind;
    const TranscriptTrack track = TranscriptTrack::assemble({a, missing, b, silent}, QStringLiteral("mic"), read);
    // The middle part of an id is the chunk's start in milliseconds, and the last part is the
    // line's position in the sidecar, counted before any line is dropped. Dropping position 1 thus
    // leaves the ids of later lines unchanged. Times are the chunk's start plus the line's own:
    // 0.5 + 1 = 1.5. The marker line keeps its time but loses its text.
    const QList<PreviewLine> expected{
        {"mic-500-0", 1.5, 3.5, QStringLiteral("첫 줄"), "mic", K::speech},
        {"mic-500-2", 6.5, 9.5, QString(), "mic", K::undeciphered},   // position 1 was dropped
        {"mic-500-3", 10.5, 8.5, QStringLiteral("끝나지 않은 말"), "mic", K::speech}, // end before start kept
        // " [미인식 발화]" is not the marker; its first character is a blank, so it is speech text.
        {"mic-60500-0", 60.5, 61.5, QStringLiteral(" [미인식 발화]"), "mic", K::speech},
    };
    EXPECT_EQ(track.lines, expected);
    // The silent chunk adds no lines and is not pending, because its reader returned a list, if an
    // empty one.
    EXPECT_EQ(track.pending, QList<ChunkFile>{missing});
    // Reloading gives the same ids.
    EXPECT_EQ(TranscriptTrack::assemble({a, missing, b, silent}, QStringLiteral("mic"), read), track);
    EXPECT_EQ(TranscriptTrack::assemble({}, QStringLiteral("mic"), read), TranscriptTrack{});
}

TEST(TranscriptTrack, ChunkKeysRoundHalvesAwayFromZero) {
    struct Case {
        double start;
        const char* id;
    };
    // 0.0125 s is 12.5 ms and becomes 13, where rounding halves to even would give 12. −2.5
    // becomes −3, which puts two hyphens in a row in the id. The last start yields a key too large
    // for 32 bits.
    for (const Case c : {Case{0.0125, "sys-13-0"}, Case{0.0025, "sys-3-0"}, Case{0.0124, "sys-12-0"},
                         Case{-0.0025, "sys--3-0"}, Case{1717171717.123, "sys-1717171717123-0"}}) {
        const auto track = TranscriptTrack::assemble({chunkAt(c.start, "c.m4a")}, QStringLiteral("sys"),
                                                     table({{"c.m4a", {{0, 1, QStringLiteral("말")}}}}));
        ASSERT_EQ(track.lines.size(), 1);
        EXPECT_EQ(track.lines[0].id, QString::fromLatin1(c.id));
    }
}

TEST(TranscriptTrack, MergeSortsStablyAndKeepsEveryPendingChunk) {
    using K = PreviewLine::Kind;
    const ChunkFile p = chunkAt(0, "p.m4a");
    // The lines within a track are deliberately out of order, so the merge has to sort across all
    // lines and cannot rely on sorted inputs.
    const TranscriptTrack mic{{{"mic-1", 5, 6, "m5", "mic", K::speech}, {"mic-2", 1, 2, "m1", "mic", K::speech}}, {p}};
    const TranscriptTrack sys{{{"sys-1", 5, 7, "s5", "sys", K::speech}, {"sys-2", 3, 4, "", "sys", K::undeciphered}}, {p}};
    const auto merged = TranscriptTrack::merge({mic, sys});
    QStringList ids;
    for (const auto& l : merged.lines) ids << l.id;
    // mic-1 and sys-1 both start at 5. The tie goes to the track given first, even though the
    // other line ends later.
    EXPECT_EQ(ids, (QStringList{"mic-2", "sys-2", "mic-1", "sys-1"}));
    // The same chunk is pending in both tracks and is listed twice, as the pending lists are
    // joined without removing duplicates.
    EXPECT_EQ(merged.pending, (QList<ChunkFile>{p, p}));
    EXPECT_EQ(TranscriptTrack::merge({}), TranscriptTrack{});
}

TEST(TranscriptTrack, ReadsSidecarsFromDisk) {
    QTemporaryDir dir;
    const ChunkFile done(QUrl::fromLocalFile(dir.path() + "/chunk-60000.m4a"), 60, 60);
    const ChunkFile broken(QUrl::fromLocalFile(dir.path() + "/chunk-120000.m4a"), 120, 60);
    TranscriptSidecar::write({{1, 2, QStringLiteral("회의 시작")}}, done.url);
    // The element has no "t", so the file exists but reads as nothing, and its chunk ends up
    // pending.
    test::writeFile(dir.path() + "/chunk-120000.json", R"([{"s":1,"e":2}])");
    // The disk reader has the same signature as the table readers above, so it can be passed in
    // directly.
    const auto track = TranscriptTrack::assemble({done, broken}, QStringLiteral("mic"), &TranscriptSidecar::read);
    ASSERT_EQ(track.lines.size(), 1);
    // The line starts 1 s into a chunk that itself starts at 60 s.
    EXPECT_EQ(track.lines[0].start, 61);
    EXPECT_EQ(track.lines[0].text, QStringLiteral("회의 시작"));
    EXPECT_EQ(track.pending, QList<ChunkFile>{broken});
}
