/*
 * Turns a small item list into laid-out rows and checks their exact positions, then uses those
 * rows for hit tests and scroll decisions. Text height comes from a made-up metric instead of real
 * fonts, so every expected number can be worked out by hand. The scroll tests build on the same
 * layout: anchors and pinned headers depend on row positions, while user scrolling and extending
 * back depend on a small state passed from call to call.
 */
#include "VellumtapeCore/Prepare/SegmentListLayout.h"
#include "VellumtapeCore/Prepare/SegmentListScroll.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vt;

namespace {

using Kind = SegmentListLayout::RowKind;

SpeechSegment seg(qint64 id, double lower, double upper) { return {id, {lower, upper}, {lower + 1, upper - 1}}; }

// Only the number of characters matters to the fake metric, so the text is one character repeated.
// The start time doubles as the line's id.
PreviewLine line(double start, int chars) {
    return {QString::number(start), start, start + 2, QString(chars, QChar(u'가')), "mic", PreviewLine::Kind::speech};
}

// Body text: 17 a line, 10 a character.
SegmentListLayout::Metrics metrics() {
    SegmentListLayout::Metrics m;
    // At the 247 wide line text, 10 characters need 100 and fit one line of 17, while 30 need 300
    // and wrap to two, 34 high. The lower limit of one line keeps empty text from having no
    // height.
    m.textHeight = [](const QString& text, double width) {
        return 17.0 * std::max(1.0, std::ceil(double(text.size()) * 10 / width));
    };
    return m;
}

// Yields seg-10, quiet-620, group-40 and quiet-680. Segment 40 is grouped because of its 10 lines,
// and segment 70 has none, so it disappears into quiet-680. The 10 s before segment 10 are too
// short for a row.
struct Fixture {
    SegmentListItems::LinesBySegment lines;
    QList<SegmentListItem> items;
    Fixture() {
        lines[10] = {line(611, 10), line(614, 30)};
        for (int i = 0; i < 10; ++i) lines[40].append(line(661 + i, 5));
        items = SegmentListItems::items({600, 900}, {{0, 1000}},
                                        {seg(10, 610, 620), seg(40, 660, 680), seg(70, 690, 700)}, lines);
    }
};

} // namespace

TEST(SegmentListLayout, HeightsPositionsAndHitTests) {
    Fixture f;
    SegmentListLayout layout(metrics());
    // The true and the 2 bring in the extendBack row at the top and the pendingHint row at the
    // end; the later tests pass false and 0 and get neither. The last value is the view width.
    layout.update({f.items, f.lines, {}, true, 2, 600});
    const auto& rows = layout.rows();
    // Text column: 600 − 6 − 6 − 34 rail − 8 − 226 = 320 wide; line text 320 − 6 − 62 − 5 = 247.
    EXPECT_EQ(layout.columns().text, 226);
    EXPECT_EQ(layout.columns().textWidth, 320);
    // Has to be an ASSERT: the loop below indexes want by the row count, and a longer list would
    // read past its end.
    ASSERT_EQ(rows.size(), 9);
    // Each y is the previous y plus the previous height, starting at 6: 6 + 31 = 37, 37 + 64 =
    // 101, 101 + 20 = 121, 121 + 109 = 230. A changed height therefore moves every row after it.
    // The 19 and 36 are text heights of 17 and 34 plus 2.
    const struct {
        Kind kind;
        const char* id;
        double y, height;
    } want[] = {
        {Kind::extendBack, "", 6, 31},
        {Kind::segment, "seg-10", 37, 4 + 19 + 1 + 36 + 4},
        {Kind::slice, "slice-620", 101, 20},
        {Kind::groupHeader, "group-40", 121, 2 + 5 + 15 + 3 + 3 * 19 + 2 + 1 + 17 + 5 + 2},
        {Kind::slice, "slice-680", 230, 20},
        {Kind::slice, "slice-720", 250, 20},
        {Kind::slice, "slice-780", 270, 20},
        {Kind::slice, "slice-840", 290, 20},
        {Kind::pendingHint, "", 310, 23},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, want[i].kind) << i;
        EXPECT_EQ(rows[i].id, QString::fromUtf8(want[i].id)) << i;
        EXPECT_EQ(rows[i].y, want[i].y) << i;
        EXPECT_EQ(rows[i].height, want[i].height) << i;
    }
    // The last row ends at 310 + 23 = 333, and 6 more follow it, as much as above the first row.
    EXPECT_EQ(layout.contentHeight(), 339);
    EXPECT_EQ(rows[1].lines[1].y, 37 + 24);
    EXPECT_EQ(rows[1].lines[1].span, (TimeRange{614, 616}));
    // The header counts all 10 lines although a collapsed group lays out just 3 of them.
    EXPECT_EQ(rows[3].lineCount, 10);
    EXPECT_TRUE(rows[3].morePreview);
    ASSERT_EQ(rows[3].lines.size(), 3);
    EXPECT_EQ(rows[3].lines[0].y, 121 + 2 + 5 + 15 + 3);

    // Rows include their top edge and exclude their bottom edge, so 101 belongs to row 2 and not
    // to row 1; the margins above 6 and from 333 on belong to no row.
    EXPECT_FALSE(layout.rowAt(5));
    EXPECT_EQ(layout.rowAt(6), 0);
    EXPECT_EQ(layout.rowAt(101), 2);
    EXPECT_EQ(layout.rowAt(332.9), 8);
    EXPECT_FALSE(layout.rowAt(333));
    // The second line starts at 37 + 24 = 61, so y 62 hits it, and x 230 lies just inside the text
    // column that starts at 226.
    EXPECT_EQ(layout.lineAt(230, 37 + 25), (std::pair<qsizetype, qsizetype>{1, 1}));
    EXPECT_FALSE(layout.lineAt(200, 37 + 25));      // the wave column
    EXPECT_FALSE(layout.lineAt(230, 37 + 23.5));    // between two line rows
    EXPECT_FALSE(layout.lineAt(230, 121 + 30));     // a group's preview never plays
    EXPECT_EQ(layout.rowOfId("slice-720"), 5);
    EXPECT_FALSE(layout.rowOfId("quiet-680"));
    // Row 1 ends at 101 and so still shows 1 pt at offset 100. Past the content, the first index
    // equals the row count.
    EXPECT_EQ(layout.visibleRows(100, 215), (std::pair<qsizetype, qsizetype>{1, 3}));
    EXPECT_EQ(layout.visibleRows(400, 500).first, 9);
    // A row 20 high in a view of 100 leaves 40 above it. For row 8 the same sum gives 310 - 38.5 =
    // 271.5, which is cut to 339 - 100 = 239.
    EXPECT_EQ(layout.offsetCentring(5, 100), 250 - 40);
    EXPECT_EQ(layout.offsetCentring(8, 100), 239); // held at the end of the content
    EXPECT_EQ(layout.offsetAnchoring(1, 0, 100), 37);
}

TEST(SegmentListLayout, ExpandedGroupAndEmptyList) {
    Fixture f;
    SegmentListLayout layout(metrics());
    // Naming the group as expanded replaces its preview with a bare header and adds its segments
    // as rows of their own.
    layout.update({f.items, f.lines, {"group-40"}, false, 0, 600});
    const auto& rows = layout.rows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[2].kind, Kind::groupHeader);
    EXPECT_TRUE(rows[2].expanded);
    EXPECT_EQ(rows[2].height, 2 + 5 + 15 + 5 + 2);
    EXPECT_TRUE(rows[2].lines.isEmpty());
    EXPECT_EQ(rows[3].id, "seg-40");
    // Ten lines of 19 with 9 gaps of 1 between them and 4 above and below make 207.
    EXPECT_EQ(rows[3].height, 4 + 10 * 19 + 9 + 4);
    EXPECT_EQ(layout.lineAt(230, rows[3].y + 4 + 20), (std::pair<qsizetype, qsizetype>{3, 1}));

    layout.update({{}, {}, {}, false, 0, 600});
    ASSERT_EQ(layout.rows().size(), 1);
    EXPECT_EQ(layout.rows()[0].kind, Kind::empty);
    EXPECT_EQ(layout.rows()[0].height, 17 + 80);
}

TEST(SegmentListLayout, InitialScrollTargetIsARow) {
    Fixture f; // seg-10, quiet-620, group-40, quiet-680 (slices 680, 720, 780, 840)
    // Built by hand with no slices, as a quiet stretch of 0.4 s has none, so its own id can't
    // serve as a scroll target.
    SegmentListItem shortQuiet;
    shortQuiet.kind = SegmentListItem::Kind::quiet;
    shortQuiet.range = {900, 900.4};
    shortQuiet.id = "quiet-900";
    SegmentListItem gap;
    gap.kind = SegmentListItem::Kind::gap;
    gap.range = {900, 1600};
    gap.id = "gap-900";
    // Targets must be ids that have a row, hence slice ids in place of quiet ones. Without an
    // overlap the answer comes from the last item, quiet-680: its first slice starting at or after
    // the given time (800 gives slice-840), or else its first slice, which is why 2000 gives
    // slice-680 and not slice-620.
    const struct {
        const char* name;
        QList<SegmentListItem> items;
        QList<TimeRange> selections;
        double start;
        std::optional<QString> target;
    } cases[] = {
        {"segment overlapping", f.items, {{615, 616}}, 615, "seg-10"},
        {"group overlapping", f.items, {{665, 670}}, 665, "group-40"},
        {"first overlapping slice", f.items, {{730, 800}}, 730, "slice-720"},
        {"no selection: slice at the floor", f.items, {}, 800, "slice-840"},
        {"nothing overlaps, no slice after: first slice", f.items, {{2000, 2100}}, 2000, "slice-680"},
        {"only a gap overlaps: last item", f.items + QList{gap}, {{1000, 1100}}, 1000, "gap-900"},
        {"quiet without slices: nearest row before", QList{f.items[0], shortQuiet}, {{899, 901}}, 899, "seg-10"},
        {"no items", {}, {{0, 10}}, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentListLayout::initialScrollTarget(c.items, c.selections, c.start), c.target) << c.name;
}

TEST(SegmentListScroll, KeepViewAndPinnedGroup) {
    Fixture f;
    SegmentListLayout layout(metrics());
    layout.update({f.items, f.lines, {"group-40"}, false, 0, 600});
    // seg-10 6…70, slice-620 70…90, group-40 90…119, seg-40 119…326, slices from 326 by 20.
    ASSERT_EQ(layout.rows()[3].y, 119);
    ASSERT_EQ(layout.rows()[3].bottom(), 326);
    using Anchor = SegmentListScroll::Anchor;
    // At the very top there is nothing to hold on to, so rows added above may simply appear.
    EXPECT_FALSE(SegmentListScroll::keepViewAnchor(layout, 0, 100));
    EXPECT_EQ(SegmentListScroll::keepViewAnchor(layout, 71, 100), (Anchor{"slice-620", 0}));  // 1 pt above still counts
    EXPECT_EQ(SegmentListScroll::keepViewAnchor(layout, 100, 100), (Anchor{"seg-40", 0}));    // expanded header skipped; taller than the view
    // Slice-680 starts at 326, 4 pt above the view, so the next row is taken. The number is its
    // share of the free height: (346 - 330) / (100 - 20) = 0.2.
    EXPECT_EQ(SegmentListScroll::keepViewAnchor(layout, 330, 100), (Anchor{"slice-720", 0.2}));
    EXPECT_FALSE(SegmentListScroll::keepViewAnchor(layout, 500, 100));

    const QSet<QString> open{"group-40"};
    EXPECT_EQ(SegmentListScroll::pinnedGroup(layout, open, 100), "group-40");
    EXPECT_FALSE(SegmentListScroll::pinnedGroup(layout, open, 90));  // header still at the top
    // The group ends at 326 and its header is 29 high, so pinning stops at 326 - 29 = 297.
    EXPECT_EQ(SegmentListScroll::pinnedGroup(layout, open, 296), "group-40");
    EXPECT_FALSE(SegmentListScroll::pinnedGroup(layout, open, 297)); // less than a header of it left
    layout.update({f.items, f.lines, {}, false, 0, 600});
    EXPECT_FALSE(SegmentListScroll::pinnedGroup(layout, {}, 100));   // collapsed groups never pin
}

TEST(SegmentListScroll, UserScrollAndExtendBack) {
    SegmentListScroll::State s;
    EXPECT_TRUE(SegmentListScroll::takeOffset(s, 10, 100));
    EXPECT_TRUE(s.userScrolled);

    SegmentListScroll::State own;
    // The second call is refused for its distance, not its time, since the third is accepted at
    // the same 100.4. The refused first call must therefore have stored 50, or 50.5 would count as
    // a large move.
    own.lastProgrammaticScroll = 100;
    EXPECT_FALSE(SegmentListScroll::takeOffset(own, 50, 100.3)); // settling after the list's own scroll
    EXPECT_FALSE(SegmentListScroll::takeOffset(own, 50.5, 100.4)); // exactly 0.5 pt
    EXPECT_FALSE(own.userScrolled);
    EXPECT_TRUE(SegmentListScroll::takeOffset(own, 51.1, 100.4));
    SegmentListScroll::takeOffset(own, -6, 200);
    EXPECT_EQ(own.scrollOffset, 0);

    // Both limits are tight: an offset of 8 still extends and 8.5 does not, and the archive must
    // reach more than 1 s before the loaded start of 1000, so 998.5 passes and 999 fails.
    const struct {
        const char* name;
        bool userScrolled;
        double offset;
        std::optional<double> earliest;
        bool extending;
        bool want;
    } cases[] = {
        {"at the top after a user scroll", true, 8, 998.5, false, true},
        {"8.5 pt", true, 8.5, 998.5, false, false},
        {"no user scroll yet", false, 0, 998.5, false, false},
        {"archive reaches only 1 s earlier", true, 0, 999, false, false},
        {"no archive", true, 0, std::nullopt, false, false},
        {"already extending", true, 0, 500, true, false},
    };
    for (const auto& c : cases) {
        SegmentListScroll::State st;
        st.userScrolled = c.userScrolled;
        EXPECT_EQ(SegmentListScroll::shouldExtendBack(st, c.offset, true, c.earliest, 1000, c.extending), c.want)
            << c.name;
    }
    SegmentListScroll::State st;
    st.userScrolled = true;
    // Everything else would allow extending here, so the false argument alone blocks it.
    EXPECT_FALSE(SegmentListScroll::shouldExtendBack(st, 0, false, 500, 1000, false)); // picked files
}
