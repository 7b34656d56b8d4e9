/*
 * Tests that build audio compositions over fake media and compare the exact segment lists, preset
 * runs and error codes that come out. Inside a composition times are whole units of 1/48000 s,
 * outside they are seconds, and a segment with an empty path is silence. Single tracks are tried
 * first, then the export's choice of preset, then the two builders, one fed by an upload plan and
 * one by recorded chunks. Tests that need media make their own FakeAudioMedia, but the free-space
 * probe is set by a static call and has to be reset.
 */
#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Composition/AudioComposer.h"
#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Composition/AudioDuration.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Composition/SegmentExporter.h"
#include "tests/fakes/FakeAudioMedia.h"
#include "tests/support/Await.h"

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;
using Seg = CompositionSegment;

namespace {
constexpr qint64 S = 48000; // units per second

QUrl fileUrl(const QString& p) { return QUrl::fromLocalFile(p); }

// Runs f and gives the code of the AudioError it throws; other exceptions pass through. The value
// returned at the end only satisfies the return type, as ADD_FAILURE has failed the test by then.
template <typename F>
AudioErrorCode codeOf(F&& f) {
    try {
        f();
    } catch (const AudioError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no AudioError thrown";
    return AudioErrorCode::readerFailed;
}
} // namespace

// insert takes the path, the start in the source, the length and the position on the track, all in
// units, and answers whether it placed anything.
TEST(AudioComposition, InsertLeavesSilenceBeforeLatePiecesAndPushesLaterMaterial) {
    CompositionTrack t;
    EXPECT_TRUE(t.insert("/a", 0, 10, 5)); // after the end: silence first
    EXPECT_EQ(t.segments(), (std::vector<Seg>{{"", 0, 5}, {"/a", 0, 10}}));
    // /a covers 5 to 15, so position 9 cuts it after 4 units. Its rest must start at 4 in the
    // source, or audio would be repeated.
    EXPECT_TRUE(t.insert("/b", 100, 4, 9)); // inside /a: split, /a's rest moves later
    EXPECT_EQ(t.segments(), (std::vector<Seg>{{"", 0, 5}, {"/a", 0, 4}, {"/b", 100, 4}, {"/a", 4, 6}}));
    EXPECT_TRUE(t.insert("/c", 0, 2, 0)); // at a boundary: no split
    EXPECT_EQ(t.segments().front(), (Seg{"/c", 0, 2}));
    // With /c in front the silence covers 2 to 7, so position 3 leaves 1 unit of it before /d and
    // 4 after.
    EXPECT_TRUE(t.insert("/d", 0, 3, 3)); // inside the leading silence
    EXPECT_EQ(t.segments()[1], (Seg{"", 0, 1}));
    EXPECT_EQ(t.segments()[2], (Seg{"/d", 0, 3}));
    // Nothing is overwritten, so each piece adds its full length: 24 units.
    EXPECT_EQ(t.duration(), 2 + 5 + 10 + 4 + 3);
    EXPECT_FALSE(t.insert("/e", 0, 0, 0));
    EXPECT_FALSE(t.insert("", 0, 3, 0));
    EXPECT_EQ(AudioComposition::units(1.0 / 96000), 1); // rounds to the nearest unit
    // 59.99998 * 48000 is 2879999.04, one unit short of a full minute after rounding.
    EXPECT_EQ(AudioComposition::units(59.99998), 2879999);
}

TEST(AudioExport, OneTrackTriesPassthroughFirstAndFallsBackToM4A) {
    struct Case {
        int tracks;
        bool passthroughWorks, m4aWorks;
        std::vector<AudioMedia::Preset> expectedRuns;
        bool fails;
    };
    using P = AudioMedia::Preset;
    // Only exactly one track can be copied as it is; none or several go straight to M4A. The write
    // fails when its last run fails, so a failed passthrough alone is no error.
    const std::vector<Case> cases = {
        {1, true, true, {P::Passthrough}, false},
        {1, false, true, {P::Passthrough, P::M4A}, false},
        {1, false, false, {P::Passthrough, P::M4A}, true},
        {2, true, true, {P::M4A}, false},
        {0, true, true, {P::M4A}, false},
        {2, true, false, {P::M4A}, true},
    };
    for (const auto& c : cases) {
        FakeAudioMedia media;
        media.passthroughWorks = c.passthroughWorks;
        media.m4aWorks = c.m4aWorks;
        AudioComposition comp;
        // Each track holds the same second of audio, so the cases differ in track count and
        // working presets only.
        for (int i = 0; i < c.tracks; ++i) comp.track(comp.addTrack()).insert("/x", 0, S, 0);
        bool failed = false;
        try {
            await(AudioExport::write(media, comp, "/out.m4a"));
        } catch (const AudioError& e) {
            failed = true;
            EXPECT_EQ(e.numericCode(), 12);
            EXPECT_EQ(e.message(), QStringLiteral("구간 내보내기 실패"));
        }
        EXPECT_EQ(failed, c.fails) << c.tracks << c.passthroughWorks << c.m4aWorks;
        ASSERT_EQ(media.runs.size(), c.expectedRuns.size());
        for (size_t i = 0; i < media.runs.size(); ++i) EXPECT_EQ(media.runs[i].preset, c.expectedRuns[i]);
    }
}

// A write that failed where the folder has less room than the file needs says so, with
// both sizes; any other failure stays the plain export failure.
TEST(AudioExport, AFullDiskIsNamedAsTheCause) {
    struct Case {
        std::optional<qint64> free;
        AudioErrorCode code;
        const char* message;
    };
    // The probe's answer is in bytes. A minute of audio is estimated at about 0.5 MB, so 1000
    // bytes are too few and 10'000'000 are enough; with no answer the disk is not blamed.
    const Case cases[] = {
        {1000, AudioErrorCode::diskFull,
         "저장 공간이 부족해 음성 파일을 만들지 못했습니다 (남은 공간 0.0 MB, 필요한 공간 약 0.5 MB)"},
        {10'000'000, AudioErrorCode::exportFailed, "구간 내보내기 실패"},
        {std::nullopt, AudioErrorCode::exportFailed, "구간 내보내기 실패"},
    };
    QStringList asked;
    for (const Case& c : cases) {
        // The probe holds asked and the loop's c by reference, so it must be taken out of use
        // before they go; the empty probe set after the loop does that.
        AudioExport::setFreeSpaceProbe([&](const QString& folder) {
            asked << folder;
            return c.free;
        });
        FakeAudioMedia media;
        media.passthroughWorks = false;
        media.m4aWorks = false;
        AudioComposition comp;
        comp.track(comp.addTrack()).insert("/x", 0, 60 * S, 0);
        try {
            await(AudioExport::write(media, comp, "/data/sessions/file-1/capture.m4a"));
            ADD_FAILURE() << "no failure";
        } catch (const AudioError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    AudioExport::setFreeSpaceProbe({});
    // Two runs fail in each case, yet the room is asked for once per write, and for the target's
    // folder, not the file.
    EXPECT_EQ(asked, QStringList(3, "/data/sessions/file-1"));
}

// With one track a failed passthrough would lead to an M4A run. A cancelled run must not be taken
// for a failed one, so CancelledError comes out and nothing more is started.
TEST(AudioExport, CancellationEndsTheWriteWithoutASecondRun) {
    FakeAudioMedia media;
    media.cancelDuringRun = true;
    AudioComposition comp;
    comp.track(comp.addTrack()).insert("/x", 0, S, 0);
    EXPECT_THROW(await(AudioExport::write(media, comp, "/out.m4a")), CancelledError);
    EXPECT_EQ(media.runs.size(), 1u);
}

TEST(AudioComposer, LaysPlacementsOnTheirTracks) {
    FakeAudioMedia media;
    media.durations = {{"/a.m4a", 120}, {"/b.m4a", 30}, {"/c.m4a", 50}, {"/zero.m4a", 0}};
    UploadLayout::Plan plan;
    // The fields are file, start on the timeline, length, track number and offset into the file,
    // in seconds. /a.m4a has 120 - 30 = 90 s left and ends at 90, so 10 s of silence lead up to
    // /b.m4a at 100.
    plan.placements = {
        {fileUrl("/a.m4a"), 0, 200, 0, 30},     // asks past the end: only the rest (90 s)
        {fileUrl("/b.m4a"), 100, 30, 0, 0},     // same track further on: silence between
        {fileUrl("/c.m4a"), 10, 20, 1, 5},      // second track
        {fileUrl("/missing.m4a"), 0, 10, 2, 0}, // skipped, makes no track
        {fileUrl("/zero.m4a"), 0, 10, 2, 0},    // no duration: skipped
        {fileUrl("/c.m4a"), 0, 10, 3, 50},      // starts at the file's end: track made, nothing placed
    };
    const AudioComposition comp = await(AudioComposer::composition(media, plan));
    // Plan tracks 0, 1 and 3 become composition tracks 0, 1 and 2: the skipped placements leave
    // plan track 2 without a counterpart, and the numbers close up.
    ASSERT_EQ(comp.trackCount(), 3);
    EXPECT_EQ(comp.track(0).segments(), (std::vector<Seg>{{"/a.m4a", 30 * S, 90 * S}, {"", 0, 10 * S}, {"/b.m4a", 0, 30 * S}}));
    EXPECT_EQ(comp.track(1).segments(), (std::vector<Seg>{{"", 0, 10 * S}, {"/c.m4a", 5 * S, 20 * S}}));
    EXPECT_TRUE(comp.track(2).segments().empty());

    // Writing: the mix of several tracks goes straight to the encoding run.
    await(AudioComposer::compose(media, plan, "/out.m4a"));
    // Building the composition above started no run, so this one comes from compose.
    ASSERT_EQ(media.runs.size(), 1u);
    EXPECT_EQ(media.runs[0].preset, AudioMedia::Preset::M4A);
    EXPECT_EQ(media.runs[0].path, "/out.m4a");
}

// composition refuses an empty plan itself but answers a plan of unreadable files with zero
// tracks; compose turns that into noReadableAudio before a run is started.
TEST(AudioComposer, ErrorsForNoPlacementsAndNoReadableAudio) {
    FakeAudioMedia media;
    UploadLayout::Plan empty;
    EXPECT_EQ(codeOf([&] { await(AudioComposer::composition(media, empty)); }), AudioErrorCode::noFiles);
    EXPECT_EQ(codeOf([&] { await(AudioComposer::compose(media, empty, "/o.m4a")); }), AudioErrorCode::noFiles);
    UploadLayout::Plan unreadable;
    unreadable.placements = {{fileUrl("/notes.txt"), 0, 10, 0, 0}};
    EXPECT_EQ(await(AudioComposer::composition(media, unreadable)).trackCount(), 0);
    EXPECT_EQ(codeOf([&] { await(AudioComposer::compose(media, unreadable, "/o.m4a")); }),
              AudioErrorCode::noReadableAudio);
    EXPECT_TRUE(media.runs.empty());
    EXPECT_EQ(AudioError(AudioErrorCode::noFiles).message(), QStringLiteral("합칠 파일이 없습니다"));
    EXPECT_EQ(AudioError(AudioErrorCode::noReadableAudio).message(), QStringLiteral("고른 파일에서 오디오를 읽지 못했습니다"));
}

TEST(AudioDuration, ZeroForWhatCannotBeMeasured) {
    FakeAudioMedia media;
    media.durations = {{"/a", 12.5}, {"/b", 3}, {"/nan", std::nan("")}, {"/neg", -1}};
    EXPECT_EQ(await(AudioDuration::of(media, QString("/a"))), 12.5);
    EXPECT_EQ(await(AudioDuration::of(media, QString("/missing"))), 0);
    // The result has one entry per path in the order given, so a missing, NaN or negative duration
    // holds its place as 0 and shifts nothing.
    EXPECT_EQ(await(AudioDuration::of(media, QStringList{"/a", "/missing", "/b", "/nan", "/neg"})),
              (std::vector<double>{12.5, 0, 3, 0, 0}));
    EXPECT_TRUE(await(AudioDuration::of(media, QStringList{})).empty());
}

namespace {
// A store of 60 s chunks per stream starting at the given epoch seconds; like the buffer
// it lists every chunk whose nominal minute overlaps the range.
struct FakeStore {
    QHash<QString, QList<double>> starts;
    // Both comparisons are strict: a range starting at 1060 does not list the chunk from 1000 to
    // 1060. The length given is 60 even for a shorter file, so the exporter has to clip by the
    // measured duration.
    QList<ChunkFile> chunks(const QString& stream, TimeRange r) const {
        QList<ChunkFile> out;
        for (double s : starts.value(stream))
            if (s < r.upper && r.lower < s + 60)
                out.append(ChunkFile(fileUrl(QStringLiteral("/%1/%2.m4a").arg(stream).arg(qint64(s))), s, 60));
        return out;
    }
};
} // namespace

// The ranges are laid end to end in the order given, not by time: 120, 60, 0 and 10 s. Both tracks
// add up to 190 s, which keeps the streams aligned.
TEST(SegmentExporter, RangesFollowOneAnotherWithHolesAsSilence) {
    FakeAudioMedia media;
    FakeStore store;
    store.starts["mic"] = {1000, 1060, 1120, 1180};
    store.starts["sys"] = {1000, 1120};
    for (const auto& s : {"mic", "sys"})
        for (double t : store.starts[s]) media.durations[QStringLiteral("/%1/%2.m4a").arg(s).arg(qint64(t))] = 60;
    media.durations.remove("/mic/1060.m4a"); // unreadable: silence at its place
    media.durations["/mic/1180.m4a"] = 30;   // a stopped recording's short last chunk
    SegmentExporter exporter([&](const QString& st, TimeRange r) { return store.chunks(st, r); }, media);

    const QList<TimeRange> ranges = {{1030, 1150}, {1190, 1250}, {1100, 1100}, {1010, 1020}};
    const AudioComposition comp = await(exporter.composition(ranges, {"mic", "sys"}));
    ASSERT_EQ(comp.trackCount(), 2);
    // The second range starts 10 s into chunk 1180, whose audio stops at 1210, so 20 s of sound
    // and 40 s of silence fill its minute.
    EXPECT_EQ(comp.track(0).segments(), (std::vector<Seg>{
                                            {"/mic/1000.m4a", 30 * S, 30 * S},
                                            {"", 0, 60 * S},
                                            {"/mic/1120.m4a", 0, 30 * S},
                                            {"/mic/1180.m4a", 10 * S, 20 * S}, // ends at 30 s of the chunk
                                            {"", 0, 40 * S},                   // the second range ends early; silence up to the last range
                                            {"/mic/1000.m4a", 10 * S, 10 * S}, // zero-length range moves nothing
                                        }));
    // A chunk that is not listed leaves the same hole as an unreadable one. The last range starts
    // at 180 s here as on the mic track.
    EXPECT_EQ(comp.track(1).segments(), (std::vector<Seg>{
                                            {"/sys/1000.m4a", 30 * S, 30 * S},
                                            {"", 0, 60 * S},
                                            {"/sys/1120.m4a", 0, 30 * S},
                                            {"", 0, 60 * S},
                                            {"/sys/1000.m4a", 10 * S, 10 * S},
                                        }));

    await(exporter.exportTo(ranges, {"mic", "sys"}, "/capture.m4a"));
    ASSERT_EQ(media.runs.size(), 1u);
    EXPECT_EQ(media.runs[0].preset, AudioMedia::Preset::M4A);
}

// An empty stream list is refused before the store is asked, which the lookup counter shows. The
// other ways to end up without audio give noRecordedData, and none of them starts a run.
TEST(SegmentExporter, ErrorsForNoStreamAndNoAudio) {
    FakeAudioMedia media;
    FakeStore store;
    // The store lists this chunk, but media has no duration for it, so it counts as unreadable
    // until one is added near the end.
    store.starts["mic"] = {1000};
    int lookups = 0;
    SegmentExporter exporter(
        [&](const QString& st, TimeRange r) {
            ++lookups;
            return store.chunks(st, r);
        },
        media);
    EXPECT_EQ(codeOf([&] { await(exporter.composition({{1000, 1060}}, {})); }), AudioErrorCode::noChannel);
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo({{1000, 1060}}, {}, "/o.m4a")); }), AudioErrorCode::noChannel);
    EXPECT_EQ(lookups, 0);
    // Chunks exist but none can be read; no chunk at all; no range at all.
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo({{1000, 1060}}, {"mic"}, "/o.m4a")); }), AudioErrorCode::noRecordedData);
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo({{5000, 5060}}, {"mic", "sys"}, "/o.m4a")); }),
              AudioErrorCode::noRecordedData);
    EXPECT_EQ(codeOf([&] { await(exporter.exportTo({}, {"mic"}, "/o.m4a")); }), AudioErrorCode::noRecordedData);
    EXPECT_TRUE(media.runs.empty());
    EXPECT_EQ(AudioError(AudioErrorCode::noChannel).message(), QStringLiteral("전사할 채널이 선택되지 않았습니다"));
    EXPECT_EQ(AudioError(AudioErrorCode::noRecordedData).message(), QStringLiteral("선택한 구간에 녹음된 데이터가 없습니다"));

    // One stream with audio, the other without: one track, copied without re-encoding.
    media.durations["/mic/1000.m4a"] = 60;
    await(exporter.exportTo({{1010, 1040}}, {"mic", "sys"}, "/o.m4a"));
    ASSERT_EQ(media.runs.size(), 1u);
    EXPECT_EQ(media.runs[0].preset, AudioMedia::Preset::Passthrough);
    // A stream without any audio gets no silent track, since a second track would force encoding.
    // 1010 to 1040 is 30 s, starting 10 s into the chunk.
    EXPECT_EQ(media.runs[0].composition.track(0).segments(), (std::vector<Seg>{{"/mic/1000.m4a", 10 * S, 30 * S}}));
}
