/*
 * Checks the models behind the preparation window with plain values and no window: the chip
 * field's editing and keyboard rules, the wrapping of items into rows, and the text shown for an
 * event. The chip tests drive the model through its methods and read the outcome twice, from its
 * own state and from what its signals delivered to a small recorder. The layout and event tests
 * compare returned values with worked examples.
 */
#include "VellumtapeCore/Prepare/ChipFieldModel.h"
#include "VellumtapeCore/Prepare/EventDetailText.h"
#include "VellumtapeCore/Prepare/FlowLayout.h"

#include "tests/support/QtPrinters.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace vt;

namespace {

// A chip field wired to plain storage, as a window wires it to its model.
struct Field {
    // The connections below capture the address of this struct, so it has to stay where it was
    // built.
    ChipFieldModel model;
    QStringList chips;
    QString draft;
    int changes = 0;
    // A picked entry is only recorded here; nothing turns it into a chip, which is why a pick
    // leaves the chips untouched.
    QList<DirectoryEntry> picked;
    Field() {
        QObject::connect(&model, &ChipFieldModel::chipsChanged, [this](const QStringList& c) { chips = c; });
        QObject::connect(&model, &ChipFieldModel::draftChanged, [this](const QString& d) { draft = d; });
        QObject::connect(&model, &ChipFieldModel::edited, [this] { ++changes; });
        QObject::connect(&model, &ChipFieldModel::entryPicked, [this](const DirectoryEntry& e) { picked.append(e); });
    }
};

DirectoryEntry person(const QString& name) { return {name, name + "@example.org", ""}; }

} // namespace

// Commit splits at commas, trims, and skips what is already there: with "b" present, "a, b, a"
// adds one "a" after it. The whole commit counts as one edit, and the earlier setChips counts as
// none.
TEST(ChipFieldModel, CommitAndDraftRules) {
    Field f;
    f.model.setChips({"b"});
    f.model.commit("a, b, a");
    EXPECT_EQ(f.chips, (QStringList{"b", "a"}));
    EXPECT_EQ(f.changes, 1);
    EXPECT_TRUE(f.draft.isEmpty());
    EXPECT_EQ(f.model.focusRequest(), 1);

    struct Case {
        QString typed;
        QStringList chips;
        QString draft;
    };
    // A comma or a line break closes a chip, and the text after the last one stays as the trimmed
    // draft. Blank pieces make no chip, so ", " leaves nothing at all.
    const Case cases[] = {
        {"김철수,", {"김철수"}, ""},
        {"x\ny", {"x"}, "y"},
        {", ", {}, ""},
        {"a, b", {"a"}, "b"},
        {"plain", {}, "plain"},
    };
    for (const Case& c : cases) {
        // A fresh field for each case, since chips left from an earlier one would change the
        // result.
        Field g;
        g.model.setDraft(c.typed);
        EXPECT_EQ(g.chips, c.chips) << c.typed.toStdString();
        EXPECT_EQ(g.model.draft(), c.draft) << c.typed.toStdString();
        // The draft must also arrive by signal, or the owner would go on showing text that has
        // already become a chip.
        EXPECT_EQ(g.draft, c.draft) << c.typed.toStdString();
    }
}

// The first backspace marks the last chip and the second deletes it. The return value says whether
// the model took the key; false leaves it to the text field.
TEST(ChipFieldModel, TwoBackspacesDeleteTheLastChip) {
    Field f;
    f.model.setChips({"a", "b"});
    EXPECT_TRUE(f.model.takeBackspace());
    EXPECT_EQ(f.model.pendingDelete(), QString("b"));
    EXPECT_TRUE(f.model.takeBackspace());
    EXPECT_EQ(f.chips, (QStringList{"a"}));
    // Deleting clears the mark, so the next chip needs two presses of its own.
    EXPECT_FALSE(f.model.pendingDelete());
    EXPECT_TRUE(f.model.takeBackspace());
    EXPECT_EQ(f.model.pendingDelete(), QString("a"));
    f.model.setDraft("x"); // typing drops the mark
    EXPECT_FALSE(f.model.pendingDelete());
    EXPECT_FALSE(f.model.takeBackspace()); // the draft has text: the field deletes it
    // A single space is still text to delete for backspace, yet counts as blank for return.
    f.model.setDraft(" ");
    EXPECT_FALSE(f.model.takeBackspace());
    EXPECT_FALSE(f.model.returnPressed()); // blank draft, no suggestions
    Field empty;
    EXPECT_FALSE(empty.model.takeBackspace());
}

// The positions run through both match lists and end with the direct row: 0 and 1 are the first
// list, 2 is the second, 3 is the typed text.
TEST(ChipFieldModel, ArrowsAndReturnOverTheSuggestions) {
    Field f;
    f.model.setMatches({person("김철수"), person("김민재")}, {person("김영희")}, {});
    f.model.setDraft("김");
    EXPECT_FALSE(f.model.highlightedEntry() == std::nullopt);
    // At the top the key is still taken, but the highlight stays at 0. The five steps down stop at
    // 3 in the same way, without wrapping round.
    EXPECT_TRUE(f.model.move(-1));
    EXPECT_EQ(f.model.highlighted(), 0);
    for (int i = 0; i < 5; ++i) f.model.move(1);
    EXPECT_EQ(f.model.highlighted(), 3); // the direct row
    EXPECT_FALSE(f.model.highlightedEntry());
    EXPECT_TRUE(f.model.move(-1));
    EXPECT_TRUE(f.model.returnPressed()); // position 2: the recent match
    ASSERT_EQ(f.picked.size(), 1);
    EXPECT_EQ(f.picked.first().name, "김영희");
    EXPECT_EQ(f.model.highlighted(), 0);

    // The pick put the highlight back to 0 and left the draft "김" in place, so three steps reach
    // the direct row again.
    f.model.move(1);
    f.model.move(1);
    f.model.move(1);
    EXPECT_TRUE(f.model.returnPressed()); // the direct row commits the typed text
    EXPECT_EQ(f.chips, (QStringList{"김"}));

    Field lone;
    lone.model.setDraft("박");
    EXPECT_FALSE(lone.model.move(1)); // one position: the arrows are the field's
    EXPECT_TRUE(lone.model.returnPressed());
    EXPECT_EQ(lone.chips, (QStringList{"박"}));
}

// The gap of 5 applies between items and between rows. The third item would need 100 + 5 + 30 =
// 135, so it wraps, and the height becomes 20 + 5 + 10 = 35.
TEST(FlowLayout, Rows) {
    FlowLayout flow{5};
    EXPECT_EQ(flow.sizeThatFits({}, 100), QSizeF(0, 0));
    const QList<QSizeF> items{{40, 10}, {55, 20}, {30, 10}};
    const auto rows = flow.arrange(items, 100); // 40 + 5 + 55 = 100 fits exactly
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].indices, (QList<int>{0, 1}));
    EXPECT_EQ(rows[0].width, 100);
    EXPECT_EQ(rows[0].height, 20);
    EXPECT_EQ(flow.sizeThatFits(items, 100), QSizeF(100, 35));
    EXPECT_EQ(flow.sizeThatFits(items), QSizeF(135, 20)); // one row
    // An item wider than the limit still gets a row, with no empty row before it, and the reported
    // width stays at 100: 10 + 5 + 10 = 25 high.
    EXPECT_EQ(flow.sizeThatFits({{150, 10}, {10, 10}}, 100), QSizeF(100, 25)); // wide first item alone
    // Items are centred in their row: the first, 10 high in a row of 20, sits at y = 5. The third
    // starts at 20 + 5 = 25.
    const auto placed = flow.place(items, 100);
    EXPECT_EQ(placed[0], (FlowLayout::Placement{0, 0, 5}));
    EXPECT_EQ(placed[1], (FlowLayout::Placement{1, 45, 0}));
    EXPECT_EQ(placed[2], (FlowLayout::Placement{2, 0, 25}));
}

TEST(EventDetailText, ColoursLinksAndLines) {
    // One optional "#" and then exactly six hex digits in either case. "+12345" has six characters
    // too, but a sign is not a digit.
    const std::pair<const char*, std::optional<std::uint32_t>> colours[] = {
        {"#1a2B3c", 0x1A2B3C}, {"1A2B3C", 0x1A2B3C}, {"#12345", std::nullopt}, {"1234567", std::nullopt},
        {"##123456", std::nullopt}, {"12345g", std::nullopt}, {"+12345", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, rgb] : colours) EXPECT_EQ(EventDetailText::hexColor(text), rgb) << text;

    // Web links pass; script, file and ftp schemes are refused, as is text that is no URL.
    const std::pair<const char*, bool> links[] = {{"https://meet.example.com/abc", true}, {"http://cal.example.com/e", true},
                                                  {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
                                                  {"not a url", false}, {"ftp://x.example.com", false}};
    for (const auto& [text, ok] : links) EXPECT_EQ(EventDetailText::openableLink(QString(text)).has_value(), ok) << text;
    EXPECT_FALSE(EventDetailText::openableLink(std::nullopt));

    MeetingEvent e;
    // The second "김나" adds no line although its address differs, and the attendee without a name
    // is shown by address. The last one shows the order of the marks: "나" before "불참".
    e.attendees = {{QString("김나"), "me@x.org", false, true},
                   {QString("김나"), "other@x.org", false, false},
                   {std::nullopt, "anon@x.org", false, false},
                   {QString("박불"), "b@x.org", true, false},
                   {QString("최둘"), "c@x.org", true, true}};
    EXPECT_EQ(EventDetailText::attendeeLines(e),
              (QStringList{"김나 · 나", "anon@x.org", "박불 · 불참", "최둘 · 나 · 불참"}));

    // Built in local time, so the expected hours do not depend on the time zone of the machine.
    const QDateTime start(QDate(2026, 3, 12), QTime(14, 0));
    e.start = double(start.toSecsSinceEpoch());
    e.end = e.start + 3600;
    EXPECT_EQ(EventDetailText::timeLine(e), QStringLiteral("3월 12일 (목) 14:00 – 15:00"));
    // An hour from 23:30 ends on the next day, so the end carries its own date.
    const QDateTime late(QDate(2026, 3, 12), QTime(23, 30));
    e.start = double(late.toSecsSinceEpoch());
    e.end = e.start + 3600;
    EXPECT_EQ(EventDetailText::timeLine(e), QStringLiteral("3월 12일 (목) 23:30 – 3월 13일 (금) 00:30"));
}
