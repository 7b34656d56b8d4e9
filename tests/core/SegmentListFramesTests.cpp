#include "VellumtapeCore/Prepare/SegmentListFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace vt;

namespace vt {
inline void PrintTo(const TimeRange& r, std::ostream* os) { *os << '[' << r.lower << ", " << r.upper << ']'; }
inline void PrintTo(const SegmentListFrames::BarText& t, std::ostream* os) {
    *os << (t.timeRow ? "time row, " : "title alone, ") << "title at " << t.titleTop << ", " << t.titleLines << " lines";
}
} // namespace vt

namespace {

using Axis = SpanFrame::Axis;
using Piece = SegmentListFrames::RailPiece;

SpanFrame row(double lo, double hi, double y, double h, QString id = {}, Axis axis = Axis::none) {
    return {{lo, hi}, QRectF(174, y, 400, h), axis, true, std::move(id)};
}
SpanFrame lineAt(double start, double y, double h = 19) {
    return {{start, start + 2}, QRectF(226, y, 300, h), Axis::none, false, {}};
}
MeetingEvent event(QString id, double start, double end) {
    MeetingEvent e;
    e.id = std::move(id);
    e.title = e.id;
    e.start = start;
    e.end = end;
    return e;
}

} // namespace

TEST(RowTimeMap, AnchorsTimesAndFractions) {
    const RowTimeMap map({100, 160}, 100, {{4, 101}, {40, 130}});
    EXPECT_EQ(map.anchors(), (QList<RowTimeMap::Anchor>{{0, 100}, {4, 101}, {40, 130}, {100, 160}}));
    EXPECT_DOUBLE_EQ(map.time(22), 115.5);
    EXPECT_EQ(map.time(-5), 100);
    EXPECT_EQ(map.time(500), 160);
    EXPECT_DOUBLE_EQ(*map.fraction(130), 0.4);
    EXPECT_FALSE(map.fraction(99));
    EXPECT_FALSE(map.fraction(161));
    EXPECT_EQ(map.fraction(160), 1.0);

    // A line above the previous one adds nothing; an earlier start takes the previous time;
    // a start past the row's end is held at it.
    EXPECT_EQ(RowTimeMap({100, 160}, 100, {{40, 130}, {30, 140}}).anchors().size(), 3);
    EXPECT_EQ(RowTimeMap({100, 160}, 100, {{4, 120}, {40, 110}}).anchors()[2], (RowTimeMap::Anchor{40, 120}));
    EXPECT_EQ(RowTimeMap({100, 160}, 100, {{4, 200}}).anchors()[1], (RowTimeMap::Anchor{4, 160}));
    // A line below the box: an anchor at the height with its time, then the row's end.
    const RowTimeMap below({100, 160}, 100, {{120, 130}});
    EXPECT_EQ(below.anchors(), (QList<RowTimeMap::Anchor>{{0, 100}, {100, 130}, {100, 160}}));
    EXPECT_EQ(below.time(100), 130);

    const RowTimeMap linear({0, 41}, 41, {});
    EXPECT_EQ(linear.times(2, 41).size(), 21);
    EXPECT_EQ(linear.times(2, 41).last(), 40);
    EXPECT_EQ(linear.times(2, 1).size(), 2);
    EXPECT_EQ(linear.times(2, 0).size(), 2);
}

// Frames taken from a laid-out list: row, wave and line frames in row order, the line
// index, and clicks resolved through them.
TEST(SegmentListFrames, FramesOfALaidOutList) {
    SegmentListItems::LinesBySegment lines;
    lines[10] = {{"a", 611, 613, "하나", "mic", PreviewLine::Kind::speech},
                 {"b", 640, 641.2, "둘", "mic", PreviewLine::Kind::speech}};
    const QList<SegmentListItem> items = SegmentListItems::items(
        {600, 2000}, {{600, 800}, {1500, 2000}}, {{10, {610, 660}, {611, 659}}}, lines);
    SegmentListLayout layout;
    layout.update({items, lines, {}, false, 0, 600});
    SegmentListFrames frames;
    frames.update(layout, {{1000, 1100}});

    QStringList kinds;
    for (const SpanFrame& f : frames.frames())
        kinds << QString("%1/%2/%3").arg(int(f.axis)).arg(f.connect).arg(f.anchorID);
    ASSERT_EQ(kinds.size(), 8 + 9); // nine minute slices from 1500 to 2000
    EXPECT_EQ(kinds.mid(0, 9), (QStringList{"0/1/seg-10", "2/0/", "0/0/", "0/0/", "2/1/slice-660", "2/1/slice-720",
                                            "2/1/slice-780", "2/0/", "2/1/slice-1500"}))
        << kinds.join(' ').toStdString();
    ASSERT_EQ(frames.lineIndex().size(), 2);
    EXPECT_EQ(frames.lineIndex()[1].range, (TimeRange{640, 641.2}));
    // The gap overlaps the selection, so it carries a rail cell; rows of the segment cut
    // theirs at whole minutes.
    const SpanFrame& gap = frames.frames()[7];
    EXPECT_EQ(frames.railRange(gap.rect.center().y()), gap.range);

    const SpanFrame& seg = frames.frames()[0];
    const SpanFrame& wave = frames.frames()[1];
    const SpanFrame& second = frames.frames()[3];
    // A click on the wave beside the second line's top resolves to its start; beside the
    // text but outside every line to the segment's start; on a line to that line.
    const QPointF onWave(wave.rect.center().x(), second.rect.top());
    EXPECT_EQ(frames.hitFrame(onWave), wave);
    EXPECT_DOUBLE_EQ(frames.resolve(wave, onWave).lower, 640);
    const QPointF besideText(seg.rect.left() + 1, seg.rect.bottom() - 1);
    EXPECT_EQ(frames.resolve(*frames.hitFrame(besideText), besideText), seg.range);
    EXPECT_EQ(frames.hitFrame(second.rect.center())->range, (TimeRange{640, 641.2}));
    // Outside every frame: the one whose centre is nearest.
    EXPECT_EQ(frames.hitFrame({10, -50})->range, (TimeRange{611, 613}));
}

TEST(SegmentListFrames, TimeAxisEventBarsAndTicks) {
    SegmentListFrames frames;
    EXPECT_FALSE(frames.listY(10));
    EXPECT_TRUE(frames.gutterTicks({0, 3600}).isEmpty());
    EXPECT_TRUE(frames.eventBars({event("a", 0, 100)}, {0, 3600}).isEmpty());
    EXPECT_FALSE(frames.hitFrame({0, 0}));

    // Rows: 0–600 over y 0–100, a gap (no row frame) 600–1800, 1800–2400 over y 140–160.
    frames.setFrames({row(0, 600, 0, 100, "a"), {{600, 1800}, QRectF(174, 100, 400, 40), Axis::vertical, false, {}},
                      row(1800, 2400, 140, 20, "b", Axis::vertical)});
    EXPECT_EQ(frames.listY(300), 50);
    EXPECT_EQ(frames.listY(1800), 140);
    EXPECT_FALSE(frames.listY(1000));
    // A time on the boundary of two rows sits at the bottom of the earlier.
    frames.setFrames({row(0, 600, 0, 100), row(600, 1200, 100, 50)});
    EXPECT_EQ(frames.listY(600), 100);

    frames.setFrames({row(0, 600, 0, 100, "a"), row(1800, 2400, 140, 20, "b", Axis::vertical)});
    const TimeRange bounds{0, 2400};
    EXPECT_FALSE(frames.verticalSpan(event("gap", 700, 1700), bounds));                    // wholly in the gap
    EXPECT_EQ(*frames.verticalSpan(event("late", 1000, 2100), bounds), (std::pair{140.0, 24.0})); // starts in the gap
    EXPECT_EQ(*frames.verticalSpan(event("early", -500, 300), bounds), (std::pair{0.0, 50.0}));    // before the span
    EXPECT_EQ(frames.verticalSpan(event("short", 60, 120), bounds)->second, 24);                 // 10 pt → 24

    // Lanes: B overlapping A by 1 pt shares its lane; by 1.5 pt it opens a second one and
    // every bar narrows. Equal tops keep the model's order.
    frames.setFrames({row(0, 1000, 0, 1000)});
    const auto lanesOf = [&](const QList<MeetingEvent>& events) {
        QStringList out;
        for (const auto& b : frames.eventBars(events, {0, 1000}))
            out << QString("%1@%2w%3").arg(b.event.id).arg(b.x).arg(b.width);
        return out.join(' ');
    };
    EXPECT_EQ(lanesOf({event("B", 99, 150), event("A", 0, 100)}), "A@0w112 B@0w112");
    EXPECT_EQ(lanesOf({event("A", 0, 100), event("B", 98.5, 150)}), "A@0w56 B@56w56");
    EXPECT_EQ(lanesOf({event("X", 10, 50), event("Y", 10, 80)}), "X@0w56 Y@56w56");

    // Ticks every five minutes, one at the span's start, none at its end, none within 14 pt.
    frames.setFrames({row(0, 1200, 0, 400), row(1200, 3600, 400, 10)});
    QList<double> times;
    for (const auto& t : frames.gutterTicks({0, 3600})) times << t.time;
    EXPECT_EQ(times, (QList<double>{0, 300, 600, 900, 1200}));
}

// An event bar's text: the time above the title when both fit under the padding, the
// title in whole lines (at most six); a bar too short for both keeps the title alone on
// one line, centred, so a short meeting's name is never cut by the bar's bottom edge.
TEST(SegmentListFrames, EventBarTextKeepsTheTitleInWholeLines) {
    using Text = SegmentListFrames::BarText;
    struct Case {
        double height;
        Text text;
    };
    // Time row 16, title lines 19: the title starts at 5 + 16 + 3 = 24 and needs 19 + 5 under it.
    const Case cases[] = {
        {24, {false, 2.5, 1}},  // the shortest bar: the title alone, centred
        {47, {false, 14, 1}},   // one short of time and title
        {48, {true, 24, 1}},    // both, one title line
        {75, {true, 24, 2}},    // 46 of room: two whole lines, not a third cut in half
        {400, {true, 24, 6}},   // at most six
    };
    for (const Case& c : cases)
        EXPECT_EQ(SegmentListFrames::barText(c.height, 16, 19), c.text) << c.height;
}

TEST(SegmentListFrames, EdgeMarkersAndCoveringEvent) {
    SegmentListItems::LinesBySegment lines;
    lines[1] = {{"a", 105, 106, "말", "mic", PreviewLine::Kind::speech}};
    const QList<SpeechSegment> segments{{1, {100, 200}, {101, 199}}, {2, {300, 400}, {301, 399}}};
    QStringList keys;
    for (const auto& m : SegmentListFrames::edgeMarkers({{150, 350}, {500, 600}}, segments, lines))
        keys << m.key + '@' + QString::number(m.time);
    // The first start lies in a segment with text; the second segment has none.
    EXPECT_EQ(keys, (QStringList{"end-0@350", "start-1@500", "end-1@600"}));

    const QList<MeetingEvent> events{event("later", 250, 260), event("touching", 199, 300), event("wide", 0, 1000)};
    EXPECT_EQ(SegmentListFrames::coveringEvent(events, segments[0])->id, "touching");
    EXPECT_EQ(SegmentListFrames::coveringEvent(events, segments[1])->id, "wide");
    EXPECT_FALSE(SegmentListFrames::coveringEvent({event("before", 0, 100)}, segments[0]));
}

TEST(SegmentListFrames, RailPiecesFillsAndLookups) {
    SegmentListFrames frames;
    const auto pieces = [&](TimeRange r, double h) { return frames.railPieces(r, QRectF(500, 0, 34, h)); };
    // No lines: whole minutes in proportion to time; a short last slice joins the piece before.
    EXPECT_EQ(pieces({0, 200}, 100), (QList<Piece>{{{0, 60}, 0, 30}, {{60, 120}, 30, 60}, {{120, 200}, 60, 100}}));
    // Minutes under 15 pt merge into the following ones.
    EXPECT_EQ(pieces({0, 600}, 50), (QList<Piece>{{{0, 180}, 0, 15}, {{180, 360}, 15, 30}, {{360, 600}, 30, 50}}));
    EXPECT_EQ(pieces({10, 50}, 40), (QList<Piece>{{{10, 50}, 0, 40}}));
    EXPECT_EQ(pieces({10, 10.4}, 40), (QList<Piece>{{{10, 10.4}, 0, 40}}));

    // With lines, boundaries snap to the top of the first line starting at or after them.
    frames.setFrames({lineAt(20, 0), lineAt(70, 40), lineAt(130, 80)});
    EXPECT_EQ(pieces({0, 180}, 120), (QList<Piece>{{{0, 60}, 0, 40}, {{60, 120}, 40, 80}, {{120, 180}, 80, 120}}));
    // A piece ending at a line's start does not reach into it; the stripe keeps 2 pt.
    const auto fill = frames.alignedFill({{0, 70}, {140, 150}}, {0, 180}, QRectF(500, 0, 3, 120));
    EXPECT_EQ(fill, (QList<std::pair<double, double>>{{0, 40}, {120, 2}}));
    EXPECT_EQ(SegmentListFrames::partialFill({{30, 45}}, {0, 60}, 20), (QList<std::pair<double, double>>{{10, 5}}));

    // Rail cells first, then the row frames, then the nearest row.
    frames.setFrames({row(0, 60, 0, 20, "a", Axis::vertical), row(60, 120, 20, 20, "b", Axis::vertical),
                      {{120, 1000}, QRectF(174, 40, 400, 40), Axis::vertical, false, {}}},
                     {{{0, 60}, QRectF(540, 0, 34, 20), Axis::vertical, false, {}}});
    EXPECT_EQ(frames.railRange(20), (TimeRange{0, 60}));
    EXPECT_EQ(frames.railRange(25), (TimeRange{60, 120}));
    EXPECT_EQ(frames.rowRange(70), (TimeRange{60, 120})); // the gap has no row frame
    EXPECT_EQ(frames.rowRange(-30), (TimeRange{0, 60}));
}
