/*
 * Feeds hand-made bounds, recorded ranges, speech segments and transcript lines to
 * SegmentListItems::items and compares the ids of the resulting rows, so order and presence are
 * checked together. One large fixture crosses the rules, a table then isolates single thresholds,
 * and a last test calls the slicing and text functions directly. Ids carry the kind of a row and
 * its start second or segment id, which lets a plain string list describe a whole result. All
 * times are seconds as doubles, and most expectations sit right on a limit.
 */
#include "VellumtapeCore/Prepare/SegmentListItems.h"

#include <QSet>

#include <gtest/gtest.h>

#include <ostream>

using namespace vt;

namespace vt {
// Must live in namespace vt, because gtest finds PrintTo by argument-dependent lookup on
// TimeRange; in the anonymous namespace below it would be ignored. It is inline so that the same
// definition may appear in more than one test source.
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << '[' << r.lower << ", " << r.upper << ']'; }
} // namespace vt

namespace {

using Lines = SegmentListItems::LinesBySegment;

// The second range lies one second inside the first at both ends, so a segment must be longer than
// 2 s for it to keep a positive length; the shortest here, 615 to 618, gives 616 to 617.
SpeechSegment seg(qint64 id, double lower, double upper) { return {id, {lower, upper}, {lower + 1, upper - 1}}; }

// Makes n back-to-back lines of one second each: lines(2, 1101) gives "1101-0" from 1101 to 1102
// and "1101-1" from 1102 to 1103. n decides whether a segment gets its own row or joins a group.
QList<PreviewLine> lines(int n, double at) {
    QList<PreviewLine> out;
    for (int i = 0; i < n; ++i) out.append({QString::number(at) + '-' + QString::number(i), at + i, at + i + 1, "말", "mic"});
    return out;
}

QStringList ids(const QList<SegmentListItem>& items) {
    QStringList out;
    for (const SegmentListItem& i : items) out << i.id;
    return out;
}

QStringList sliceIds(const SegmentListItem& item) {
    QStringList out;
    for (const QuietSlice& s : item.slices) out << s.id;
    return out;
}

// Returns a reference into the given list, so callers must keep that list alive and not pass a
// temporary. A missing id records a failure without stopping the test, and the static empty item
// gives the reference something valid to point to.
const SegmentListItem& byId(const QList<SegmentListItem>& items, const QString& id) {
    for (const SegmentListItem& i : items)
        if (i.id == id) return i;
    ADD_FAILURE() << "no item " << id.toStdString();
    static const SegmentListItem none;
    return none;
}

} // namespace

// One fixture crossing every rule: quiet lead-in, short silences skipped, a held-back
// segment, a group of 4 + 6 lines, a sub-second hole, a gap of exactly 600 s and a tail.
TEST(SegmentListItems, FixtureIdSequence) {
    // The bounds end 0.6 s after the last recording does, just enough for a separate quiet-5000
    // row.
    const TimeRange bounds{1000, 5000.6};
    const QList<TimeRange> recorded{{1000, 1500}, {1500.3, 2100.1}, {2100.8, 2200}, {2800, 5000}};
    // Segment 140 gets no lines below, so it has no row of its own. It still forces quiet-1130
    // into the list: that silence runs from 1130 to 1155, only 25 s, while the 10 s between 1110
    // and 1120 without such a segment is skipped.
    const QList<SpeechSegment> segments{seg(100, 1100, 1110), seg(120, 1120, 1130),   seg(140, 1140, 1150),
                                        seg(155, 1155, 1165), seg(1490, 1490, 1499), seg(1510, 1510, 1520),
                                        seg(2150, 2150, 2160)};
    // The trailing underscore keeps the helper byId callable in this test; a local of the same
    // name would hide it.
    Lines byId_;
    byId_[100] = lines(2, 1101);
    byId_[120] = lines(3, 1121);
    byId_[155] = lines(1, 1156);
    // These 4 lines and the 6 of segment 1510 reach the 10 that make a group. The 11 s silence
    // between the two segments is too short to split them, and so is the 0.3 s recording hole at
    // 1500.
    byId_[1490] = lines(4, 1491);
    byId_[1510] = lines(6, 1511);
    byId_[2150] = {}; // an empty entry counts as no lines

    const QList<SegmentListItem> items = SegmentListItems::items(bounds, recorded, segments, byId_);
    EXPECT_EQ(ids(items), (QStringList{"quiet-1000", "seg-100", "seg-120", "quiet-1130", "seg-155", "quiet-1165",
                                       "group-1490", "quiet-1520", "quiet-2100", "quiet-2100-2", "gap-2200",
                                       "quiet-2800", "quiet-5000"}));

    // Slices are cut at whole minutes, not every 60 s from the start: 1020 and 1080 are multiples
    // of 60, so the first slice lasts 20 s and the last ends with the row at 1100.
    EXPECT_EQ(sliceIds(byId(items, "quiet-1000")), (QStringList{"slice-1000", "slice-1020", "slice-1080"}));
    EXPECT_EQ(sliceIds(byId(items, "quiet-1130")), (QStringList{"slice-1130", "slice-1140"}));
    EXPECT_EQ(byId(items, "quiet-1130").segments, (QList<SpeechSegment>{segments[2]}));
    // The sub-second hole and the recorded stretch after it start in the same second.
    EXPECT_EQ(sliceIds(byId(items, "quiet-2100")), (QStringList{"slice-2100"}));
    // The suffix is needed because ids use whole seconds: the hole starts at 2100.1 and the
    // recording at 2100.8, and both become 2100. The later one gets "-2", for the row and for its
    // first slice.
    EXPECT_EQ(sliceIds(byId(items, "quiet-2100-2")), (QStringList{"slice-2100-2", "slice-2160"}));
    EXPECT_EQ(byId(items, "quiet-2100-2").segments, (QList<SpeechSegment>{segments[6]}));
    EXPECT_TRUE(byId(items, "quiet-2100").segments.isEmpty());
    // From 2800 to 5000 the minute cuts run from 2820 to 4980, which is 37 cuts and so 38 slices.
    EXPECT_EQ(byId(items, "quiet-2800").slices.size(), 38);
    EXPECT_EQ(byId(items, "quiet-5000").range, (TimeRange{5000, 5000.6}));

    const SegmentListItem& group = byId(items, "group-1490");
    EXPECT_EQ(group.kind, SegmentListItem::Kind::group);
    EXPECT_EQ(group.range, (TimeRange{1490, 1520}));
    EXPECT_EQ(group.segments, (QList<SpeechSegment>{segments[4], segments[5]}));
    EXPECT_EQ(byId(items, "gap-2200").range, (TimeRange{2200, 2800}));

    // Rows and slices share one id space, so a slice id is compared with the row ids and slice ids
    // inserted before it.
    QSet<QString> all;
    for (const SegmentListItem& i : items) {
        all.insert(i.id);
        for (const QuietSlice& s : i.slices) {
            EXPECT_FALSE(all.contains(s.id)) << s.id.toStdString();
            all.insert(s.id);
        }
    }
    // Rebuilding gives the same identifiers.
    EXPECT_EQ(SegmentListItems::items(bounds, recorded, segments, byId_), items);
}

TEST(SegmentListItems, StretchRules) {
    struct Case {
        const char* name;
        TimeRange bounds;
        QList<TimeRange> recorded;
        QList<SpeechSegment> segments;
        QList<qint64> withLines;
        QStringList ids;
    };
    // Recording covers far more than any bounds used with it, so these cases have no holes and
    // depend on segments and lines alone.
    const QList<TimeRange> all{{0, 100000}};
    // Limits come in pairs: 29 s of silence gives no row and 30 s does, a hole of 599 s is quiet
    // and 600 s a gap, 9 lines stay separate and 10 form a group. Unrecorded time before the first
    // recording gives no row, however long. In "quiet splits runs" there are 12 lines in total,
    // but the 40 s silence leaves two runs of 6, so neither is grouped.
    const Case cases[] = {
        {"no segments, recorded throughout", {600, 700}, all, {}, {}, {"quiet-600"}},
        {"bounds under 30 s", {600, 629}, all, {}, {}, {}},
        {"29 s between transcript rows", {600, 700}, all, {seg(10, 600, 610), seg(39, 639, 700)}, {10, 39},
         {"seg-10", "seg-39"}},
        {"30 s between transcript rows", {600, 700}, all, {seg(10, 600, 610), seg(40, 640, 700)}, {10, 40},
         {"seg-10", "quiet-610", "seg-40"}},
        {"silent segment inside a short silence", {600, 700}, all,
         {seg(10, 600, 610), seg(15, 615, 618), seg(20, 620, 700)}, {10, 20}, {"seg-10", "quiet-610", "seg-20"}},
        {"hole of 600 s", {0, 1000}, {{0, 100}, {700, 1000}}, {}, {}, {"quiet-0", "gap-100", "quiet-700"}},
        {"before the first recording", {0, 1000}, {{700, 1000}}, {}, {}, {"quiet-700"}},
        {"before the first recording, a hole after it", {0, 2000}, {{700, 1000}, {1600, 2000}}, {}, {},
         {"quiet-700", "gap-1000", "quiet-1600"}},
        {"hole of 599 s", {0, 1000}, {{0, 100}, {699, 1000}}, {}, {}, {"quiet-0", "quiet-100", "quiet-699"}},
        {"tail of 0.5 s", {0, 100.5}, {{0, 100}}, {}, {}, {"quiet-0"}},
        {"tail of 0.6 s", {0, 100.6}, {{0, 100}}, {}, {}, {"quiet-0", "quiet-100"}},
        {"nothing recorded, long", {0, 700}, {}, {seg(5, 5, 10)}, {}, {"gap-0"}},
        {"nothing recorded, short, held back", {0, 20}, {}, {seg(5, 5, 10)}, {}, {"quiet-0"}},
        {"one segment with 10 lines", {600, 610}, all, {seg(0, 600, 610)}, {0}, {"group-0"}},
        {"3 + 3 + 3 lines", {600, 630}, all, {seg(0, 600, 610), seg(10, 610, 620), seg(20, 620, 630)},
         {0, 10, 20}, {"seg-0", "seg-10", "seg-20"}},
        {"3 + 3 + 4 lines", {600, 630}, all, {seg(0, 600, 610), seg(10, 610, 620), seg(21, 620, 630)},
         {0, 10, 21}, {"group-0"}},
        {"quiet splits runs", {600, 700}, all,
         {seg(0, 600, 610), seg(10, 610, 620), seg(60, 660, 670), seg(70, 670, 700)}, {0, 10, 60, 70},
         {"seg-0", "seg-10", "quiet-620", "seg-60", "seg-70"}},
    };
    for (const Case& c : cases) {
        Lines l;
        // A case with a single segment listed in withLines gets 10 lines and therefore a group; a
        // new one-segment case meant to stay ungrouped needs this count changed.
        for (qint64 id : c.withLines) {
            // the "10 lines" and "3 + 3 + 4" cases: ids 0 and 21 carry 10 and 4 lines
            const int n = c.segments.size() == 1 ? 10 : (id == 21 ? 4 : 3);
            // Lines belong to a segment by its id, not by time: segment 10 spans 600 to 610 while
            // its lines start at 610.
            l[id] = lines(n, 600 + id);
        }
        EXPECT_EQ(ids(SegmentListItems::items(c.bounds, c.recorded, c.segments, l)), c.ids) << c.name;
    }
}

TEST(SegmentListItems, SlicesAndTexts) {
    const double ten = 36000; // 10:00:00 after midnight, epoch-aligned to the minute
    EXPECT_EQ(SegmentListItems::quietSlices({ten + 30, ten + 180}),
              (QList<TimeRange>{{ten + 30, ten + 60}, {ten + 60, ten + 120}, {ten + 120, ten + 180}}));
    // A remainder of 0.4 s gives no slice, and in the next check the 0.5 s after the full minute
    // is dropped too.
    EXPECT_TRUE(SegmentListItems::quietSlices({ten, ten + 0.4}).isEmpty());
    EXPECT_EQ(SegmentListItems::quietSlices({ten, ten + 60.5}), (QList<TimeRange>{{ten, ten + 60}}));
    // The start is cut down to whole seconds, not rounded, or 36030.9 would give 36031.
    EXPECT_EQ(SegmentListItems::sliceID({ten + 30.9, ten + 60}), "slice-36030");

    // Hours and minutes are shortened differently: 5500 s is 1.53 h and reads as 2 hours, while
    // 3599 s is 59.98 min and still reads as 59 minutes. The switch to hours comes at exactly 3600
    // s.
    const struct {
        double seconds;
        const char* text;
    } gaps[] = {{5500, "녹음 없음 · 2시간"}, {3600, "녹음 없음 · 1시간"}, {3000, "녹음 없음 · 50분"}, {3599, "녹음 없음 · 59분"}};
    for (const auto& g : gaps) EXPECT_EQ(SegmentListItems::gapText({100, 100 + g.seconds}), QString::fromUtf8(g.text));

    Lines l;
    l[7] = lines(2, 7);
    EXPECT_EQ(SegmentListItems::transcriptLines(seg(7, 0, 10), l).size(), 2);
    // A segment id with no entry yields an empty list, the same as having no lines.
    EXPECT_TRUE(SegmentListItems::transcriptLines(seg(8, 0, 10), l).isEmpty());
}
