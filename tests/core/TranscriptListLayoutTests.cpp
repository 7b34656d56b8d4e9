#include "Session/RowSelection.h"
#include "Session/TranscriptListLayout.h"

#include <gtest/gtest.h>

using namespace vt;

namespace {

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
    const auto items = TranscriptListLayout::listItems(us, {us[1].id, us[2].id});
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].kind, TranscriptListLayout::Item::utterance);
    EXPECT_EQ(items[1].kind, TranscriptListLayout::Item::gap);
    EXPECT_EQ(items[1].group.lower, 1);
    EXPECT_EQ(items[1].group.upper, 3);
    EXPECT_EQ(items[2].row, 3);
    EXPECT_EQ(items[3].row, 4);
    const auto all = TranscriptListLayout::listItems(us, {us[0].id, us[1].id, us[2].id, us[3].id, us[4].id});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].kind, TranscriptListLayout::Item::gap);
}

TEST(TranscriptListLayoutTest, HeightsPositionsAndHitTests) {
    const auto us = lines(30);
    TranscriptListLayout layout(metrics());
    const auto label = [](const QString& id) { return QStringLiteral("화자 ") + id; };
    // Row 0: 16 + 52 + 10 + label 40 + 10 = 128 → text width 400 - 16 - 128 = 256: 25 chars a line.
    layout.update(us, {us[3].id}, label, 400, false, 4);
    const auto& items = layout.items();
    ASSERT_EQ(items.size(), 30);
    EXPECT_EQ(items[0].y, 4);
    EXPECT_EQ(items[0].height, 20 + 12);
    EXPECT_EQ(items[3].kind, TranscriptListLayout::Item::gap);
    EXPECT_EQ(items[3].height, 26);
    EXPECT_EQ(items[29].height, 40 + 12); // 30 characters: two lines
    EXPECT_EQ(items[4].y, items[3].bottom());
    EXPECT_EQ(layout.contentHeight(), items.last().bottom() + 4);

    EXPECT_EQ(layout.itemAt(4), 0);
    EXPECT_EQ(layout.itemAt(items[5].y + 1), 5);
    EXPECT_FALSE(layout.itemAt(3));
    EXPECT_FALSE(layout.itemAt(items.last().bottom()));
    EXPECT_EQ(layout.itemOfRow(3), 3);
    EXPECT_EQ(layout.itemOfId(TranscriptListLayout::gapId(us[3].id)), 3);
    EXPECT_EQ(layout.itemOfId(TranscriptListLayout::rowId(us[7].id)), 7);
    const auto [first, last] = layout.visibleItems(items[2].y + 1, items[6].y);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 6);

    // A drag over the gap picks the nearer row; beyond the ends the first or last row.
    EXPECT_EQ(layout.rowForDrag(items[3].y + 2), 2);
    EXPECT_EQ(layout.rowForDrag(items[3].bottom() - 2), 4);
    EXPECT_EQ(layout.rowForDrag(-50), 0);
    EXPECT_EQ(layout.rowForDrag(1e6), 29);
    EXPECT_FALSE(layout.rowFrames().contains(3));

    // Checkboxes narrow the text; centring is held within the content.
    layout.update(us, {}, label, 400, true, 34);
    EXPECT_EQ(layout.items()[0].y, 34);
    EXPECT_EQ(layout.columns("화자 A").checkbox, 16);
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
    layout.update(us, {us[10].id}, label, 500, false, 4); // a deletion
    EXPECT_EQ(layout.measuredCount(), 100);
    nameOfA = QStringLiteral("홍길동 팀장님");
    layout.update(us, {}, label, 500, false, 4); // A's rows get a new text width
    EXPECT_EQ(layout.measuredCount(), 150);
}

TEST(RowSelectionTest, RowAtYAndIdsInARange) {
    const QMap<qsizetype, RowFrame> frames{{0, {0, 40}}, {1, {40, 80}}};
    EXPECT_EQ(RowSelection::row(40, frames), 1);
    EXPECT_EQ(RowSelection::row(100, frames), 1);
    EXPECT_EQ(RowSelection::row(-5, frames), 0);
    EXPECT_EQ(RowSelection::row(90, {{0, {0, 40}}, {2, {100, 140}}}), 2);
    EXPECT_EQ(RowSelection::row(70, {{0, {0, 40}}, {2, {100, 140}}}), 0); // equal distance: smaller index
    EXPECT_FALSE(RowSelection::row(1, {}));

    const auto us = lines(8);
    const QSet<QUuid> excluded{us[4].id};
    const auto ids = RowSelection::ids(2, 7, us, excluded);
    EXPECT_EQ(ids, (QSet<QUuid>{us[2].id, us[3].id, us[5].id, us[6].id, us[7].id}));
    EXPECT_EQ(RowSelection::ids(5, 2, us, {}), RowSelection::ids(2, 5, us, {}));
    EXPECT_EQ(RowSelection::ids(-3, 1, us, {}), (QSet<QUuid>{us[0].id, us[1].id}));
    EXPECT_TRUE(RowSelection::ids(20, 30, us, {}).isEmpty());
    EXPECT_TRUE(RowSelection::ids(0, 3, {}, {}).isEmpty());
}
