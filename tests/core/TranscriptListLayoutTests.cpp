/*
 * Exercises the layout of a transcript list against fake text metrics whose line counts can be
 * worked out by hand, and then the row picking used for range selection. A layout is built from a
 * Metrics object and fed through update(), after which items, hit tests and offsets are read from
 * it. The metrics grow in three steps: plain heights, heights with the width range over which they
 * hold, and cheap estimates for lists measured only around a viewport. Counters captured by the
 * metrics show how many texts were really measured, and kept layouts are compared with freshly
 * built ones.
 */
#include "VellumtapeCore/Session/RowSelection.h"
#include "VellumtapeCore/Session/TranscriptListLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vt;

namespace {

// Row i gets i + 1 characters, so a row's height follows from its index. Even rows belong to A and
// odd rows to B, which gives each speaker half of any even-sized list.
QList<Utterance> lines(int n) {
    QList<Utterance> out;
    for (int i = 0; i < n; ++i)
        out.append(Utterance{QUuid::createUuid(), i % 2 ? "B" : "A", double(i), double(i) + 0.9, QString(i + 1, 'x')});
    return out;
}

// One text line per 10 characters of 100 px, 20 px a line.
TranscriptListLayout::Metrics metrics() {
    TranscriptListLayout::Metrics m;
    m.textHeight = [](const QString& text, double width) {
        // The width is truncated to whole characters: 256 px holds 25, so 25 characters take one
        // line and 26 take two. The floor of 1 prevents a division by zero in columns narrower
        // than 10 px.
        const int perLine = std::max(1, int(width / 10));
        return 20.0 * ((int(text.size()) + perLine - 1) / perLine);
    };
    m.labelWidth = [](const QString& label) { return 10.0 * double(label.size()); };
    m.labelHeight = 18;
    m.gapRowHeight = 26;
    return m;
}

} // namespace

TEST(TranscriptListLayoutTest, ItemsFoldDeletedRunsIntoGaps) {
    const auto us = lines(5);
    // Rows 1 and 2 are adjacent, so they become one gap with the half-open range 1 to 3. From
    // there on, item indexes and row indexes differ: item 2 is row 3.
    const auto items = TranscriptListLayout::listItems(us, {us[1].id, us[2].id});
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].kind, TranscriptListLayout::Item::utterance);
    EXPECT_EQ(items[1].kind, TranscriptListLayout::Item::gap);
    EXPECT_EQ(items[1].group.lower, 1);
    EXPECT_EQ(items[1].group.upper, 3);
    EXPECT_EQ(items[2].row, 3);
    EXPECT_EQ(items[3].row, 4);
    // With every row deleted the list is still not empty, because a single gap stands for the
    // whole run.
    const auto all = TranscriptListLayout::listItems(us, {us[0].id, us[1].id, us[2].id, us[3].id, us[4].id});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].kind, TranscriptListLayout::Item::gap);
}

TEST(TranscriptListLayoutTest, HeightsPositionsAndHitTests) {
    const auto us = lines(30);
    TranscriptListLayout layout(metrics());
    // The label counts towards the row's width: "화자 A" is 4 characters, or 40 px in these metrics.
    const auto label = [](const QString& id) { return QStringLiteral("화자 ") + id; };
    // Row 0: 16 + 52 + 10 + label 40 + 10 = 128 → text width 400 - 16 - 128 = 256: 25 chars a line.
    layout.update(us, {us[3].id}, label, 400, false, 4);
    const auto& items = layout.items();
    // One deleted row is replaced by one gap, so there are still 30 items and each item index
    // equals its row index. The checks below rely on that.
    ASSERT_EQ(items.size(), 30);
    EXPECT_EQ(items[0].y, 4);
    EXPECT_EQ(items[0].height, 20 + 12);
    EXPECT_EQ(items[3].kind, TranscriptListLayout::Item::gap);
    EXPECT_EQ(items[3].height, 26);
    EXPECT_EQ(items[29].height, 40 + 12); // 30 characters: two lines
    EXPECT_EQ(items[4].y, items[3].bottom());
    // The inset of 4 passed to update() is added below the last item as well as above the first.
    EXPECT_EQ(layout.contentHeight(), items.last().bottom() + 4);

    // An item owns its top edge but not its bottom edge. The inset above the first item and the
    // space below the last belong to no item, so the lookup gives an empty optional there.
    EXPECT_EQ(layout.itemAt(4), 0);
    EXPECT_EQ(layout.itemAt(items[5].y + 1), 5);
    EXPECT_FALSE(layout.itemAt(3));
    EXPECT_FALSE(layout.itemAt(items.last().bottom()));
    // A deleted row still resolves by row index, to the gap that covers it, although its row id
    // finds nothing.
    EXPECT_EQ(layout.itemOfRow(3), 3);
    EXPECT_EQ(layout.itemOfId(TranscriptListLayout::gapId(us[3].id)), 3);
    EXPECT_EQ(layout.itemOfId(TranscriptListLayout::rowId(us[7].id)), 7);
    // A deleted line is found through its gap only; ids of nothing in the list find nothing.
    for (const QString& id : {TranscriptListLayout::rowId(us[3].id), TranscriptListLayout::gapId(us[7].id),
                              TranscriptListLayout::rowId(QUuid::createUuid()), QStringLiteral("row-"),
                              QStringLiteral("item-") + us[7].id.toString(QUuid::WithoutBraces).toUpper()})
        EXPECT_FALSE(layout.itemOfId(id)) << id.toStdString();
    // The result is a half-open index range. Item 2 counts because it is partly visible, while
    // item 6, whose top lies exactly on the lower edge, does not.
    const auto [first, last] = layout.visibleItems(items[2].y + 1, items[6].y);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 6);

    // A drag over the gap picks the nearer row; beyond the ends the first or last row.
    EXPECT_EQ(layout.rowForDrag(items[3].y + 2), 2);
    EXPECT_EQ(layout.rowForDrag(items[3].bottom() - 2), 4);
    EXPECT_EQ(layout.rowForDrag(-50), 0);
    EXPECT_EQ(layout.rowForDrag(1e6), 29);
    // Deleted rows have no frame, so a selection working from the frames cannot land on one.
    EXPECT_FALSE(layout.rowFrames().contains(3));

    // Checkboxes narrow the text; centring is held within the content.
    layout.update(us, {}, label, 400, true, 34);
    EXPECT_EQ(layout.items()[0].y, 34);
    EXPECT_EQ(layout.columns("화자 A").checkbox, 16);
    // Centring the first item would need a negative offset and centring the last would scroll past
    // the end, so the results are held at 0 and at the content height minus the viewport height of
    // 300.
    EXPECT_EQ(layout.offsetCentring(0, 300), 0);
    EXPECT_EQ(layout.offsetCentring(29, 300), layout.contentHeight() - 300);
}

TEST(TranscriptListLayoutTest, OnlyTextsWhoseWidthChangedAreMeasuredAgain) {
    const auto us = lines(100);
    TranscriptListLayout layout(metrics());
    QString nameOfA = QStringLiteral("화자 1");
    const auto label = [&](const QString& id) { return id == "A" ? nameOfA : QStringLiteral("화자 2"); };
    layout.update(us, {}, label, 500, false, 4);
    EXPECT_EQ(layout.measuredCount(), 100);
    // Deleting a row changes no text width, so the count stays at 100.
    layout.update(us, {us[10].id}, label, 500, false, 4); // a deletion
    EXPECT_EQ(layout.measuredCount(), 100);
    // The label grows from 4 to 7 characters, or from 40 to 70 px, which narrows the text of A's
    // 50 rows only. The count therefore goes from 100 to 150, and B's 50 heights are reused.
    nameOfA = QStringLiteral("홍길동 팀장님");
    layout.update(us, {}, label, 500, false, 4); // A's rows get a new text width
    EXPECT_EQ(layout.measuredCount(), 150);
}

TEST(RowSelectionTest, RowAtYAndIdsInARange) {
    const QMap<qsizetype, RowFrame> frames{{0, {0, 40}}, {1, {40, 80}}};
    // Frames are half-open, so the shared edge at 40 belongs to the lower row.
    EXPECT_EQ(RowSelection::row(40, frames), 1);
    // A position outside every frame goes to the nearest one instead of to none; only an empty map
    // yields no row.
    EXPECT_EQ(RowSelection::row(100, frames), 1);
    EXPECT_EQ(RowSelection::row(-5, frames), 0);
    // In the hole between 40 and 100, position 90 is 50 px from row 0 and 10 px from row 2.
    // Position 70 is 30 px from both.
    EXPECT_EQ(RowSelection::row(90, {{0, {0, 40}}, {2, {100, 140}}}), 2);
    EXPECT_EQ(RowSelection::row(70, {{0, {0, 40}}, {2, {100, 140}}}), 0); // equal distance: smaller index
    EXPECT_FALSE(RowSelection::row(1, {}));

    const auto us = lines(8);
    const QSet<QUuid> excluded{us[4].id};
    // Both ends of the range are included, unlike the half-open gap ranges, and the excluded row 4
    // is left out of the middle.
    const auto ids = RowSelection::ids(2, 7, us, excluded);
    EXPECT_EQ(ids, (QSet<QUuid>{us[2].id, us[3].id, us[5].id, us[6].id, us[7].id}));
    // The ends may come in either order, as when a drag goes upwards. Ends outside the list are
    // cut to it, and a range wholly outside selects nothing.
    EXPECT_EQ(RowSelection::ids(5, 2, us, {}), RowSelection::ids(2, 5, us, {}));
    EXPECT_EQ(RowSelection::ids(-3, 1, us, {}), (QSet<QUuid>{us[0].id, us[1].id}));
    EXPECT_TRUE(RowSelection::ids(20, 30, us, {}).isEmpty());
    EXPECT_TRUE(RowSelection::ids(0, 3, {}, {}).isEmpty());
}

namespace {

// One text line per 10 px of width, 20 px a line, with the widths that keep the line count.
TranscriptListLayout::Metrics rangedMetrics(int* measured) {
    TranscriptListLayout::Metrics m = metrics();
    m.textHeight = [measured](const QString& text, double width) {
        ++*measured;
        // An empty text counts as one character and so takes one line. This also keeps the line
        // count above zero for the divisions below.
        const int n = std::max(1, int(text.size()));
        const int perLine = std::max(1, int(width / 10));
        const int lines = (n + perLine - 1) / perLine;
        // Characters a line may hold for the same count of lines: ceil(n / lines) up to one
        // less than ceil(n / (lines - 1)).
        const int fewest = (n + lines - 1) / lines;
        // 30 characters at 256 px take 2 lines. Two lines need at least 15 characters a line, and
        // 30 would already fit on one, so the range is 15 to 29 characters. A single line stays
        // single at any greater width, hence infinity.
        const double most = lines == 1 ? std::numeric_limits<double>::infinity() : double((n + lines - 2) / (lines - 1) - 1);
        // Characters become pixels: 15 to 29 characters give 150 to 299.99 px, since a 30th
        // character fits only from 300 px on. When one character a line is enough, the lower bound
        // is 0, because the measure never puts fewer than one on a line.
        return TranscriptListLayout::TextHeight(20.0 * lines, fewest == 1 ? 0.0 : fewest * 10.0, most * 10.0 + 9.99);
    };
    return m;
}

} // namespace

TEST(TranscriptListLayoutTest, ALayoutKeptAcrossChangesMatchesOneMadeAfresh) {
    const auto us = lines(60);
    struct State {
        QString nameOfA = QStringLiteral("화자 1");
        QSet<QUuid> excluded;
        double width = 500;
        bool selecting = false;
    };
    // Each change is applied on top of the earlier ones, to the same State and the same layout.
    // Reordering the cases therefore changes the widths each one starts from and what it has to
    // measure.
    struct Case {
        const char* name;
        std::function<void(State&)> change;
        int mostMeasured; // texts measured again at most
    };
    // 30 lines are A's: a new name measures at most those; a deletion measures none.
    const Case cases[] = {
        {"a name of the same width", [](State& s) { s.nameOfA = QStringLiteral("화자 9"); }, 0},
        {"a longer name", [](State& s) { s.nameOfA = QStringLiteral("홍길동 팀장님"); }, 30},
        {"a shorter name", [](State& s) { s.nameOfA = QStringLiteral("김"); }, 30},
        {"a deleted line", [&us](State& s) { s.excluded.insert(us[7].id); }, 0},
        {"a deleted run and its neighbour", [&us](State& s) { s.excluded.unite({us[20].id, us[21].id, us[23].id}); }, 0},
        {"a narrower list", [](State& s) { s.width = 310; }, 60},
        {"a wider list", [](State& s) { s.width = 900; }, 60},
        {"checkboxes", [](State& s) { s.selecting = true; }, 60},
    };
    // The label function reads the name through a reference to this object, so a changed name is
    // seen at the next update() without building a new function.
    State state;
    int kept = 0;
    TranscriptListLayout layout(rangedMetrics(&kept));
    const auto label = [&state](const QString& id) { return id == "A" ? state.nameOfA : QStringLiteral("화자 2"); };
    layout.update(us, state.excluded, label, state.width, state.selecting, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(state);
        const int before = kept;
        layout.update(us, state.excluded, label, state.width, state.selecting, 4);
        EXPECT_LE(kept - before, c.mostMeasured);
        int fresh = 0;
        TranscriptListLayout afresh(rangedMetrics(&fresh));
        // The fresh layout gets the same state but has nothing to reuse. Any difference in the
        // comparisons below means that the kept layout held on to an outdated height, position or
        // index.
        afresh.update(us, state.excluded, label, state.width, state.selecting, 4);
        ASSERT_EQ(layout.items().size(), afresh.items().size());
        for (qsizetype k = 0; k < afresh.items().size(); ++k) {
            const auto& a = layout.items()[k];
            const auto& b = afresh.items()[k];
            EXPECT_EQ(a.kind, b.kind) << k;
            EXPECT_EQ(a.row, b.row) << k;
            EXPECT_EQ(a.group, b.group) << k;
            EXPECT_EQ(a.y, b.y) << k;
            EXPECT_EQ(a.height, b.height) << k;
        }
        EXPECT_EQ(layout.contentHeight(), afresh.contentHeight());
        // All 60 rows are looked up, the deleted ones too, so the mapping from a deleted row to
        // its gap is compared as well.
        for (qsizetype r = 0; r < us.size(); ++r) EXPECT_EQ(layout.itemOfRow(r), afresh.itemOfRow(r)) << r;
        EXPECT_EQ(layout.columns(state.nameOfA).text, afresh.columns(state.nameOfA).text);
    }
}

TEST(TranscriptListLayoutTest, LinesGivenAgainKeepTheirHeightsAndNewTextsAreMeasured) {
    auto us = lines(20);
    int measured = 0;
    TranscriptListLayout layout(rangedMetrics(&measured));
    const auto label = [](const QString& id) { return id; };
    layout.update(us, {}, label, 400, false, 4);
    EXPECT_EQ(measured, 20);
    // Removing a line moves every later row up by one. Measured heights must follow their lines
    // and not the row numbers, or the rows after this one would be measured again.
    us.removeAt(3);
    // This is the line that was row 6 before the removal. It keeps its id while its text changes,
    // so an unchanged id alone is not enough to reuse a height.
    us[5].text = QString(200, 'y');
    layout.update(us, {}, label, 400, false, 4);
    EXPECT_EQ(measured, 21); // only the changed text
    ASSERT_EQ(layout.items().size(), 19);
    // Text width 400 − 16 − (16 + 52 + 10 + 10 + 10) = 286: 28 characters a line, 8 lines.
    EXPECT_EQ(layout.items()[5].height, 20.0 * 8 + 12);
    EXPECT_EQ(layout.itemOfRow(18), 18);
    EXPECT_FALSE(layout.itemOfRow(19));
}

namespace {

// A long list laid out around a viewport: every row measured lazily, estimated at 7 px a
// character where the measure gives 10, so that the estimates are wrong and corrected.
TranscriptListLayout::Metrics lazyMetrics(int* measured) {
    TranscriptListLayout::Metrics m = rangedMetrics(measured);
    // A 40-character text shows the error: it is 280 px by this estimate, which fits one line of a
    // 376 px column. The measure puts 37 characters on such a line and needs two.
    m.textAdvance = [](const QString& text) { return 7.0 * double(text.size()); };
    m.lineHeight = 20;
    // Zero keeps the list from being measured whole on account of being short, so the lazy path is
    // taken at any length.
    m.measureWholeUpTo = 0;
    return m;
}

QList<Utterance> longLines(int n) {
    QList<Utterance> out;
    for (int i = 0; i < n; ++i)
        out.append(Utterance{QUuid::createUuid(), QString("S%1").arg(i % 3), double(i), double(i) + 0.9,
                             QString(1 + (i * 37) % 90, 'x')});
    return out;
}

struct LongList {
    QList<Utterance> us = longLines(1000);
    QString nameOfS0 = QStringLiteral("화자 1");
    QSet<QUuid> excluded;
    double width = 500;
    bool selecting = false;
    // The returned function holds a pointer to this object, so it must not outlive it. update()
    // makes a new one for each call.
    std::function<QString(const QString&)> label() const {
        return [this](const QString& id) { return id == "S0" ? nameOfS0 : id; };
    }
    // The result is the offset to scroll to after the update. It can differ from the viewport's
    // offset, because correcting rows above it moves the content. Without a viewport, every row is
    // measured.
    double update(TranscriptListLayout& layout, std::optional<TranscriptListLayout::Viewport> viewport) const {
        return layout.update(us, excluded, label(), width, selecting, 4, viewport);
    }
};

// Where the first entry whose top is in the viewport sits on screen, and which it is.
std::pair<qsizetype, double> topEntry(const TranscriptListLayout& layout, double offset) {
    const auto& items = layout.items();
    for (qsizetype k = 0; k < items.size(); ++k)
        if (items[k].y >= offset) return {items[k].row, items[k].y - offset};
    return {-1, 0};
}

} // namespace

TEST(TranscriptListLayoutTest, ALongListMeasuresOnlyAroundItsViewportAndReadsThereAsAWholeLayout) {
    // Each change keeps the layout, laid out around a viewport far down the list; the rows
    // in the viewport read as in a layout measured whole, and measuring everything leaves
    // the kept layout equal to a fresh one.
    struct Case {
        const char* name;
        std::function<void(LongList&)> change;
    };
    const Case cases[] = {
        {"nothing", [](LongList&) {}},
        {"a name of the same width", [](LongList& l) { l.nameOfS0 = QStringLiteral("화자 9"); }},
        {"a longer name", [](LongList& l) { l.nameOfS0 = QStringLiteral("홍길동 팀장님"); }},
        {"a shorter name", [](LongList& l) { l.nameOfS0 = QStringLiteral("김"); }},
        {"deleted lines above and in the viewport",
         [](LongList& l) { l.excluded.unite({l.us[5].id, l.us[6].id, l.us[500].id, l.us[501].id}); }},
        {"a narrower list", [](LongList& l) { l.width = 330; }},
        {"checkboxes", [](LongList& l) { l.selecting = true; }},
    };
    const TranscriptListLayout::Viewport start{0, 400};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongList list;
        int kept = 0;
        TranscriptListLayout layout(lazyMetrics(&kept));
        list.update(layout, start);
        EXPECT_LT(kept, 60); // the first rows only
        // The position of item 480 is still built from estimates here. The returned offset
        // replaces it, since measuring around that place can move the content.
        double offset = layout.measureAround({layout.items()[480].y, 400});
        c.change(list);
        const int before = kept;
        offset = list.update(layout, TranscriptListLayout::Viewport{offset, 400});
        EXPECT_LT(kept - before, 60);

        int wholeCount = 0;
        TranscriptListLayout whole(rangedMetrics(&wholeCount));
        list.update(whole, std::nullopt);
        const auto [first, last] = layout.visibleItems(offset, offset + 400);
        // Without this check an empty range would let the loop below pass without comparing
        // anything.
        ASSERT_LT(first, last);
        ASSERT_EQ(layout.items().size(), whole.items().size());
        for (qsizetype k = first; k < last; ++k) {
            EXPECT_TRUE(layout.isMeasured(k)) << k;
            EXPECT_EQ(layout.items()[k].height, whole.items()[k].height) << k;
            // Positions are compared relative to the first visible item. Rows above the viewport
            // may still carry estimated heights, so absolute positions can differ from the whole
            // layout at this point.
            EXPECT_EQ(layout.items()[k].y - layout.items()[first].y, whole.items()[k].y - whole.items()[first].y) << k;
        }

        // After this update no estimate is left, so positions must now agree absolutely, over the
        // whole list.
        list.update(layout, std::nullopt);
        for (qsizetype k = 0; k < whole.items().size(); ++k) {
            ASSERT_EQ(layout.items()[k].row, whole.items()[k].row) << k;
            EXPECT_EQ(layout.items()[k].y, whole.items()[k].y) << k;
            EXPECT_EQ(layout.items()[k].height, whole.items()[k].height) << k;
        }
        EXPECT_EQ(layout.contentHeight(), whole.contentHeight());
    }
}

TEST(TranscriptListLayoutTest, TheEntryAtTheTopStaysPutWhenEstimatesAreCorrected) {
    // Every case moves rows above the viewport or in it from estimated to measured heights
    // (or changes them); the first entry whose top is in the viewport keeps its place.
    struct Case {
        const char* name;
        double scrollTo; // fraction of the content, before the change
        std::function<void(LongList&)> change;
    };
    const Case cases[] = {
        {"a scroll far down", 0.6, nullptr},
        {"a scroll near the end", 0.97, nullptr},
        {"a scroll to the end", 1.0, nullptr},
        {"a longer name", 0.4, [](LongList& l) { l.nameOfS0 = QStringLiteral("홍길동 팀장님"); }},
        {"a line deleted above", 0.4, [](LongList& l) { l.excluded.insert(l.us[3].id); }},
        {"a narrower list", 0.5, [](LongList& l) { l.width = 330; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongList list;
        int measured = 0;
        TranscriptListLayout layout(lazyMetrics(&measured));
        list.update(layout, TranscriptListLayout::Viewport{0, 400});
        // The cap keeps the viewport within the content: for the fraction 1.0 it gives the content
        // height minus 400, the furthest possible scroll.
        double offset = std::min(c.scrollTo * layout.contentHeight(), layout.contentHeight() - 400);
        // This has to be taken before the change or the measuring, while the offset and the item
        // positions still belong together.
        const auto before = topEntry(layout, offset);
        // The scroll cases carry an empty function, and calling one would throw. They only measure
        // around the new place, while the others go through a full update.
        if (c.change) {
            c.change(list);
            offset = list.update(layout, TranscriptListLayout::Viewport{offset, 400});
        } else {
            offset = layout.measureAround({offset, 400});
        }
        const auto [first, last] = layout.visibleItems(offset, offset + 400);
        for (qsizetype k = first; k < last; ++k) EXPECT_TRUE(layout.isMeasured(k)) << k;
        // At the very end the offset is tied to the content height, so the entry at the top may
        // move. That is why this case skips the last comparison.
        if (c.scrollTo == 1.0) {
            // Scrolled to the end, the end stays in view whatever the rows measure.
            EXPECT_EQ(offset, layout.contentHeight() - 400);
            continue;
        }
        EXPECT_EQ(topEntry(layout, offset), before);
    }
}

TEST(TranscriptListLayoutTest, RevealCentresAnEntryOnMeasuredRows) {
    LongList list;
    // Rows 700 and 701 share one gap, so revealing row 700 below centres a gap, and row 999 is
    // item 998.
    list.excluded.unite({list.us[700].id, list.us[701].id});
    int measured = 0;
    TranscriptListLayout layout(lazyMetrics(&measured));
    list.update(layout, TranscriptListLayout::Viewport{0, 400});
    // One layout serves all the jumps, so each starts from what the earlier ones measured. The
    // order covers both ends, long jumps over unmeasured rows and a jump back upwards.
    for (const qsizetype row : {qsizetype(0), qsizetype(12), qsizetype(450), qsizetype(700), qsizetype(999), qsizetype(300)}) {
        SCOPED_TRACE(row);
        const qsizetype k = *layout.itemOfRow(row);
        const double offset = layout.reveal(k, 400);
        const auto& item = layout.items()[k];
        // 200 is half the viewport height. The clamp that follows takes effect at the ends: row 0
        // is shown at offset 0 and row 999 at the furthest scroll.
        const double centred = item.y + item.height / 2 - 200;
        EXPECT_EQ(offset, std::clamp(centred, 0.0, layout.contentHeight() - 400));
        const auto [first, last] = layout.visibleItems(offset, offset + 400);
        for (qsizetype i = first; i < last; ++i) EXPECT_TRUE(layout.isMeasured(i)) << i;
        // The scroll that follows measures nothing that moves the entry.
        const double onScreen = item.y - offset;
        const double after = layout.measureAround({offset, 400});
        EXPECT_EQ(layout.items()[k].y - after, onScreen);
    }
}
