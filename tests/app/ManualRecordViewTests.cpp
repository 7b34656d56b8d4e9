/*
 * Drives a ManualRecordView through its ManualRecordModel and reads the result back from the
 * view's QTextEdit: selection, row formats, copied text and scrolling. The fixture starts a
 * recording on a hand-moved clock; the tests then add rows with commit and replace the uncommitted
 * tail with setPartial. They never tell the view to refresh, so each check also covers the path
 * from model to document. The clock has to be in place before the recording starts, because row
 * times count from that start.
 */
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "Vellumtape/ManualRecording/ManualRecordView.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include "Vellumtape/Widgets/ColorContrast.h"
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::spinUntil;
using Phase = ManualRecordModel::Phase;

namespace {

// The window's content on a model that records, with lines and uncommitted text fed the
// way the live transcriber feeds them.
struct TranscriptViewTest : vt::test::HomeTest {
    // Seconds, moved only by commit. The starting value is arbitrary, since rows show time elapsed
    // since the start.
    double now = 1'700'000'000;
    Preferences preferences;
    // Declared after preferences and before view: members are destroyed in reverse, so the view
    // goes before the model it points to.
    ManualRecordModel model{preferences};
    std::unique_ptr<ManualRecordView> view;

    void SetUp() override {
        model.setClock([this] { return now; });
        // The model answers its own start request, so it reaches the recording phase without a
        // recorder.
        QObject::connect(&model, &ManualRecordModel::startRequested, &model, &ManualRecordModel::recordingStarted);
        view = std::make_unique<ManualRecordView>(&model, preferences);
        view->resize(1000, 640);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        model.start();
        ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::recording; }));
    }
    // Time moves before the text is appended, so the row carries the later time: 72 and then the
    // default 5 give 01:12 and 01:17.
    void commit(const QString& text, double after = 5) {
        now += after;
        model.tick();
        model.appendCommitted(text);
    }
    QTextEdit* edit() const { return view->transcriptEdit(); }
    QScrollBar* bar() const { return edit()->verticalScrollBar(); }
    // Offsets count the whole document, tabs and times included: 2 to 8 in a first row at 00:05
    // selects "0:05", a tab and one character of speech. The anchor lands on from, the cursor on
    // to.
    void select(int from, int to) {
        QTextCursor c(edit()->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        edit()->setTextCursor(c);
    }
};

TEST_F(TranscriptViewTest, ASelectionInCommittedTextSurvivesWhatArrivesAfterIt) {
    commit(QStringLiteral("안녕하세요 회의를 시작합니다"));
    commit(QStringLiteral("오늘은 배포 일정을 봅니다"));
    model.setPartial(QStringLiteral("음"));
    // A block's length includes its separator, so position + length - 1 is the end of the row's
    // text.
    const QTextBlock second = edit()->document()->findBlockByNumber(1);

    // One selection inside the first line, one that ends exactly at the end of the last
    // committed line (where the next row is inserted).
    for (const auto& [from, to] : {std::pair{2, 8}, std::pair{second.position() + 3, second.position() + second.length() - 1}}) {
        SCOPED_TRACE(from);
        select(from, to);
        const QString selected = edit()->textCursor().selectedText();
        model.setPartial(QStringLiteral("음 그러니까"));
        model.setPartial(QStringLiteral("음 그러니까 다음 주"));
        commit(QStringLiteral("음 그러니까 다음 주에"));
        model.setPartial(QStringLiteral("목요일"));
        // Checked apart from the text because Qt moves a cursor that sits where text is inserted,
        // which would stretch the selection.
        EXPECT_EQ(edit()->textCursor().anchor(), from);
        EXPECT_EQ(edit()->textCursor().position(), to);
        EXPECT_EQ(edit()->textCursor().selectedText(), selected);
    }
    EXPECT_EQ(edit()->document()->blockCount(), 5) << "four lines and the uncommitted tail";
    EXPECT_EQ(edit()->document()->lastBlock().text(), QStringLiteral("\t…\t목요일"));

    // A new recording starts from an empty list.
    model.stop();
    // The fixture relays only the start request, so the test reports the end of the recording
    // itself.
    model.markStopped();
    EXPECT_EQ(edit()->document()->blockCount(), 4) << "the tail goes when the recording stops";
    model.reset();
    EXPECT_TRUE(edit()->document()->isEmpty());
    model.start();
    ASSERT_TRUE(spinUntil([&] { return model.phase() == Phase::recording; }));
    // Four commits have already moved the clock 20 seconds; 00:03 rather than 00:23 shows that
    // times restart with the recording.
    commit(QStringLiteral("새 녹음"), 3);
    EXPECT_EQ(edit()->toPlainText(), QStringLiteral("\t00:03\t새 녹음"));
}

TEST_F(TranscriptViewTest, RowsShowTheirTimeAndTheUncommittedTailIsItalicAndSecondary) {
    commit(QStringLiteral("<b>첫 줄</b> & 그대로"), 72);
    model.setPartial(QStringLiteral("아직 확정되지 않은 말"));
    EXPECT_EQ(edit()->toPlainText(), QStringLiteral("\t01:12\t<b>첫 줄</b> & 그대로\n\t…\t아직 확정되지 않은 말"))
        << "outside text is shown as it came, never read as markup";

    struct Piece {
        QString text;
        bool italic;
        QColor color;
    };
    // A fragment is a run of one character format, so a row splits into its time and its text.
    // Trimming drops the tabs around them.
    auto pieces = [&](int block) {
        QList<Piece> out;
        for (auto it = edit()->document()->findBlockByNumber(block).begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            out.append({f.text().trimmed(), f.charFormat().font().italic(), f.charFormat().foreground().color()});
        }
        return out;
    };
    // Quieter than the text, opaque, and still 4.5:1 on the window and the field.
    const QPalette& p = edit()->palette();
    const auto secondary = [&](const QColor& c) {
        return c.alpha() == 255 && ColorContrast::ratio(c, p.color(QPalette::Base)) >= 4.5 &&
               ColorContrast::ratio(c, p.color(QPalette::Window)) >= 4.5 &&
               ColorContrast::ratio(c, p.color(QPalette::Base)) < ColorContrast::ratio(p.color(QPalette::Text), p.color(QPalette::Base));
    };
    const auto committed = pieces(0);
    ASSERT_EQ(committed.size(), 2);
    EXPECT_EQ(committed[0].text, QStringLiteral("01:12"));
    EXPECT_FALSE(committed[1].italic);
    EXPECT_EQ(committed[1].color, p.color(QPalette::Text));
    EXPECT_TRUE(secondary(committed[0].color)) << "the time in the secondary colour";
    const auto tail = pieces(1);
    ASSERT_EQ(tail.size(), 2);
    EXPECT_TRUE(tail[1].italic);
    EXPECT_TRUE(secondary(tail[1].color)) << "the uncommitted text in the secondary colour";
    // Its mark is three dots that antialiasing greys: bold, in the text's colour.
    EXPECT_EQ(tail[0].color, p.color(QPalette::Text)) << "its time mark";
    EXPECT_TRUE(edit()->document()->findBlockByNumber(1).begin().fragment().charFormat().font().bold());

    // Committing turns the tail into an ordinary row.
    commit(QStringLiteral("아직 확정되지 않은 말이 끝났습니다"));
    // Still two blocks: the tail gave way to the new row instead of staying below it.
    ASSERT_EQ(edit()->document()->blockCount(), 2);
    EXPECT_FALSE(pieces(1)[1].italic);
    EXPECT_EQ(pieces(1)[1].color, p.color(QPalette::Text));

    // What is copied from a selection is the plain text of the rows.
    QApplication::clipboard()->clear();
    // The copy lacks the tab that begins each row in the document, but keeps the one between time
    // and text.
    edit()->selectAll();
    edit()->copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("01:12\t<b>첫 줄</b> & 그대로\n01:17\t아직 확정되지 않은 말이 끝났습니다"));
}

TEST_F(TranscriptViewTest, TheEndStaysInViewOnlyWhileTheListIsScrolledToIt) {
    for (int i = 0; i < 60; ++i) commit(QStringLiteral("줄 %1").arg(i), 2);
    ASSERT_TRUE(spinUntil([&] { return bar()->maximum() > 0 && bar()->value() == bar()->maximum(); }))
        << "the end is followed as lines arrive";

    // A reader who scrolled up stays where they are while lines and partial text arrive.
    bar()->setValue(bar()->maximum() / 3);
    const int reading = bar()->value();
    const int before = bar()->maximum();
    model.setPartial(QStringLiteral("새로 들어오는 말"));
    for (int i = 0; i < 10; ++i) commit(QStringLiteral("더 %1").arg(i), 2);
    // Waits for the range to grow first; otherwise the position could be compared before the new
    // rows had any effect.
    ASSERT_TRUE(spinUntil([&] { return bar()->maximum() > before; }));
    EXPECT_EQ(bar()->value(), reading);

    // Back at the end, the end is followed again.
    bar()->setValue(bar()->maximum());
    // The bar is already at its maximum here, so only growth past this value proves that the new
    // end was followed.
    const int grown = bar()->maximum();
    for (int i = 0; i < 10; ++i) commit(QStringLiteral("끝 %1").arg(i), 2);
    ASSERT_TRUE(spinUntil([&] { return bar()->maximum() > grown && bar()->value() == bar()->maximum(); }));
}

} // namespace
