/*
 * Drives the prepare window's rewind list and its file waveform with synthetic mouse, wheel and
 * accessibility input, then reads the result back from the model, the playback clock, the layout
 * or a grabbed image. A fixture builds a timeline and hands out a model; start() loads it
 * asynchronously, so the tests spin the event loop until the data they need is there. Views hold a
 * plain pointer to the model and to the transcriber, so both have to outlive them. Positions come
 * in two systems, content coordinates from the layout and viewport coordinates for the mouse, and
 * the scroll value is what separates them.
 */
#include "VellumtapeCore/Audio/PreviewTranscript.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Preview/WhisperModelStore.h"
#include "Vellumtape/Prepare/PrepareView.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"
#include "Vellumtape/Prepare/SegmentListView.h"
#include "VellumtapeCore/Prepare/SelectionRule.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"
#include "Vellumtape/Prepare/WaveformView.h"

#include "tests/fakes/LocalHttpServer.h"

#include "tests/support/Await.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"
#include "tests/support/TimelineFixture.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace vt;
using namespace vt::test;

namespace {

using Kind = SegmentListLayout::RowKind;

// Gives each test a loaded model of one hour with its last ten minutes selected, and a shown list
// over it. The first 3000 s stay unselected, which the rail test needs to find cells clear of the
// selection.
class TimelineViewTest : public HomeTest {
protected:
    static constexpr double T0 = 1'800'000'000;
    TimelineFixture fixture = TimelineFixture::make(T0, 3600, 150, 3);
    std::unique_ptr<PrepareModel> model;
    std::unique_ptr<SegmentListView> view;

    void SetUp() override {
        // The fixture returns a raw pointer and the unique_ptr takes ownership of it, so the model
        // must not get a QObject parent here as well.
        model.reset(fixture.model({T0 + 3000, T0 + 3600}));
        model->start();
        // Levels, preview lines and events are all awaited before the view is built, so tests can
        // look up rows at once. A timeout is fatal here, and gtest then skips the test body
        // instead of running it on half-loaded data.
        ASSERT_TRUE(spinUntil([&] {
            return !model->loadingLevels() && !model->previewLines().isEmpty() && !model->events().isEmpty();
        }));
        view = std::make_unique<SegmentListView>(model.get());
        view->resize(688, 520);
        view->show();
    }
    // The view goes first, while the model it points to is still alive.
    void TearDown() override { view.reset(); }

    // Returns a reference into the layout's own row list, good only until that list is rebuilt. A
    // test that folds or unfolds a group therefore copies the id first and looks the row up again
    // afterwards.
    const SegmentListLayout::Row& firstRow(Kind kind, const std::function<bool(const SegmentListLayout::Row&)>& pick =
                                                          [](const auto&) { return true; }) {
        for (const auto& r : view->layout().rows())
            if (r.kind == kind && pick(r)) return r;
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded as non-fatal and the first row stands in. That fallback needs a layout with at
        // least one row.
        ADD_FAILURE() << "no such row";
        return view->layout().rows().first();
    }
    // Scrolls a content point into view and gives its viewport position.
    QPoint reveal(QPointF content) {
        // Puts the point 150 px below the viewport's top: content y 1000 scrolls to 850. Near
        // either end the scroll bar clamps the value and the point lands elsewhere, so the
        // viewport position is computed only after scrolling.
        view->verticalScrollBar()->setValue(int(content.y()) - 150);
        return view->toViewport(content);
    }
    void click(QPointF content, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, mods, reveal(content));
    }
};

using PendingHintTest = HomeTest;

// A preview model the hub does not have: no preview line can come.
PreviewModelSettings missingModel(const LocalHttpServer& hub) {
    // The settings point at the local test server, so a download attempt gets its answer there and
    // never leaves the machine. The hub must live as long as anything uses these settings.
    PreviewModelSettings settings;
    settings.hubURL = hub.baseUrl();
    settings.repository = QStringLiteral("acme/whisper");
    settings.familyPrefix = QStringLiteral("ggml-");
    settings.variant = QStringLiteral("missing");
    settings.size = 1000;
    settings.sha256 = QByteArray(64, '0');
    return settings;
}

} // namespace

// Chunks of the selection that wait for their preview text: their count while the model
// comes; when the model could not be had, the row says why and what to do, in as many
// lines as that takes.
TEST_F(PendingHintTest, SaysWhyThePreviewWaitsWhenTheModelIsMissing) {
    // Fourteen chunks of 60 s start at T0 + 2700; the last starts at T0 + 3480 and ends at T0 +
    // 3540. All lie inside the selection up to T0 + 3600, which is why the pending count must
    // reach exactly 14.
    constexpr double T0 = 1'800'000'000;
    TimelineFixture f = TimelineFixture::make(T0, 3600, 150, 0);
    for (int k = 0; k < 14; ++k)
        f.pending.append(ChunkFile(QUrl::fromLocalFile(QStringLiteral("/buffer/mic/c%1.m4a").arg(k)), T0 + 2700 + 60 * k, 60));
    std::unique_ptr<PrepareModel> model(f.model({T0 + 2700, T0 + 3600}));
    model->start();
    ASSERT_TRUE(spinUntil([&] { return !model->loadingLevels() && model->selectedPendingCount() == 14; }));

    // A hub that has no such model.
    LocalHttpServer hub;
    // Hub, store, transcriber and view are declared in the order in which each depends on the one
    // before, so they are destroyed from the view backwards and no pointer outlives its target.
    WhisperModelStore store(missingModel(hub));
    PreviewTranscriber transcriber({nullptr, &store});

    SegmentListView view(model.get());
    view.setTranscriber(&transcriber);
    view.resize(688, 520);
    view.show();
    // Looks the row up afresh on each call and returns a copy, because the row's height and
    // position change when the hint text does. Without such a row it returns an empty one, which
    // the check on oneLine is there to catch.
    const auto hintRow = [&] {
        for (const auto& r : view.layout().rows())
            if (r.kind == SegmentListLayout::RowKind::pendingHint) return r;
        return SegmentListLayout::Row{};
    };
    EXPECT_EQ(view.pendingHintText(), QStringLiteral("⟳ 전사 남은 청크 14개"));
    const double oneLine = hintRow().height;
    ASSERT_GT(oneLine, 0);

    // Before this the hint shows only the count. Awaiting the failed preparation moves the
    // transcriber to its failed state, and the same view must then switch to the reason and the
    // remedy without being rebuilt.
    EXPECT_THROW(await(transcriber.prepare()), Error);
    ASSERT_EQ(transcriber.state().kind, PreviewTranscriber::State::Kind::failed);
    const QString hint = view.pendingHintText();
    EXPECT_TRUE(hint.startsWith(QStringLiteral("⚠ 미리보기 전사를 쓸 수 없습니다: 미리보기 전사 모델을 내려받지 못했습니다: HTTP 404\n")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("전사 남은 청크 14개 — 새 녹음 청크가 닫힐 때마다 다시 시도합니다.")))
        << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("설정 › 일반에서 미리보기 전사를 끄세요"))) << hint.toStdString();
    // The reason ends in a line break, so the remedy starts on a second line and the row has to
    // grow to at least twice its one-line height.
    EXPECT_GE(hintRow().height, 2 * oneLine) << "the reason and the remedy take lines of their own";

    // The failure keeps to the text column: no orange over the calendar band, the time
    // ticks or the column lines left of it, and all of it inside the row.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.viewport()->update();
    // Lets queued layout and paint events run after the scroll, so that the image and the row
    // geometry read below describe the same state.
    QCoreApplication::processEvents();
    const QImage shot = view.viewport()->grab().toImage();
    const auto row = hintRow();
    const double top = view.verticalScrollBar()->value();
    const double textLeft = view.layout().columns().text;
    // Orange: red well above green well above blue, whatever its lightness (darkened to read).
    const auto orange = [](QRgb c) { return qRed(c) > 120 && qRed(c) - qGreen(c) > 35 && qGreen(c) - qBlue(c) > 25; };
    int inside = 0, outside = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (!orange(shot.pixel(x, y))) continue;
            // The row's range is half-open, so its bottom line belongs to what follows. An orange
            // pixel within the row but more than 1 px left of the text column counts as outside
            // too; that one pixel leaves room for glyph edges.
            const bool inRow = y >= row.y - top && y < row.bottom() - top;
            (inRow && x >= textLeft - 1 ? inside : outside)++;
        }
    EXPECT_GT(inside, 0) << "the failure is drawn";
    EXPECT_EQ(outside, 0) << "orange left of the text column or outside the row";
}

// A run that does not download the model (the trial): the hint says so in one line, with
// no warning sign, no remedy and nothing drawn orange.
TEST_F(PendingHintTest, ARunThatDoesNotDownloadTheModelSaysSoInOneLine) {
    constexpr double T0 = 1'800'000'000;
    TimelineFixture f = TimelineFixture::make(T0, 3600, 150, 0);
    // Three chunks of 60 s fill the 180 s selection exactly, from T0 + 3420 to T0 + 3600, and give
    // the count of 3 in the hint.
    for (int k = 0; k < 3; ++k)
        f.pending.append(ChunkFile(QUrl::fromLocalFile(QStringLiteral("/buffer/mic/c%1.m4a").arg(k)), T0 + 3420 + 60 * k, 60));
    std::unique_ptr<PrepareModel> model(f.model({T0 + 3420, T0 + 3600}));
    model->start();
    ASSERT_TRUE(spinUntil([&] { return !model->loadingLevels() && model->selectedPendingCount() == 3; }));
    LocalHttpServer hub;
    WhisperModelStore store(missingModel(hub));
    PreviewTranscriber::Setup setup{nullptr, &store};
    // Preparing still fails with an Error in this mode, but the hint must treat it as expected and
    // not as a fault. The empty request list below proves that the error did not come from the
    // network.
    setup.downloadsModel = false;
    PreviewTranscriber transcriber(setup);
    SegmentListView view(model.get());
    view.setTranscriber(&transcriber);
    view.resize(688, 520);
    view.show();
    EXPECT_THROW(await(transcriber.prepare()), Error);
    EXPECT_EQ(view.pendingHintText(), QStringLiteral("전사 남은 청크 3개 · 체험 실행은 미리보기 모델을 내려받지 않습니다"));
    EXPECT_TRUE(hub.requests().isEmpty());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.viewport()->update();
    QCoreApplication::processEvents();
    const QImage shot = view.viewport()->grab().toImage();
    // Judges the absolute channel values, not the gaps between them as the test above does: (255,
    // 149, 0) counts, while a darkened (150, 90, 30) counts only up there.
    const auto orange = [](QRgb c) { return qRed(c) > 180 && qGreen(c) > 80 && qGreen(c) < 170 && qBlue(c) < 90; };
    int orangePixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) orangePixels += orange(shot.pixel(x, y));
    EXPECT_EQ(orangePixels, 0);
}

// Over a long rewind with the selection at its end, the list opens at the selection also
// when no preview line can come: previews switched off, no model yet, a model that failed.
// With preview lines it opens there as before.
TEST_F(PendingHintTest, TheListOpensAtTheSelectionWhenNoPreviewLineCanCome) {
    constexpr double T0 = 1'800'000'000;
    LocalHttpServer hub; // no such model there
    WhisperModelStore store(missingModel(hub));
    enum class Preview { off, noModelYet, modelFailed, linesThere };
    const struct {
        const char* name;
        Preview preview;
    } cases[] = {
        {"previews switched off", Preview::off},
        {"no model yet", Preview::noModelYet},
        {"the model failed", Preview::modelFailed},
        {"preview lines there", Preview::linesThere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The preferences object is shared by the whole process, so each case writes the switch
        // itself, on or off, and does not inherit the value of the case before. It is set before
        // the model and the view are made.
        Preferences::shared().set(QString::fromLatin1(PreviewTranscriptSettings::key), c.preview != Preview::off);
        // Three hours make 10800 s. The selection is the last 300 s, and outside the case with
        // lines five 60 s chunks fill it, from 10500 to 10800, so pending audio is there to show
        // but no preview text.
        TimelineFixture f = TimelineFixture::make(T0, 3 * 3600, c.preview == Preview::linesThere ? 2000 : 0, 0);
        f.previews = c.preview != Preview::off;
        if (c.preview != Preview::linesThere)
            for (int k = 0; k < 5; ++k)
                f.pending.append(ChunkFile(QUrl::fromLocalFile(QStringLiteral("/buffer/mic/c%1.m4a").arg(k)),
                                           T0 + 3 * 3600 - 300 + 60 * k, 60));
        const TimeRange selection{T0 + 3 * 3600 - 300, T0 + 3 * 3600};
        std::unique_ptr<PrepareModel> model(f.model(selection));
        PreviewTranscriber transcriber({nullptr, &store});
        // Only this case tries to get the model, and it does so before the view exists: the view
        // meets a transcriber that has already failed, not one that fails while it is open.
        if (c.preview == Preview::modelFailed) {
            EXPECT_THROW(await(transcriber.prepare()), Error);
        }

        SegmentListView view(model.get());
        view.setTranscriber(&transcriber);
        view.resize(688, 520);
        view.show();
        // Started after the view is shown, unlike in the other tests, because the subject is where
        // the list scrolls as the data arrives.
        model->start();
        QScrollBar* bar = view.verticalScrollBar();
        // True when a row that touches the selected time is at least partly within the viewport.
        // Gap rows are passed over, since an unrecorded stretch on screen would not show the user
        // the selected audio. Bar and layout are read on each call, so it can be polled.
        const auto selectionInView = [&] {
            const double top = bar->value(), bottom = top + view.viewport()->height();
            for (const auto& row : view.layout().rows())
                if (row.kind != Kind::gap && row.bottom() > top && row.y < bottom &&
                    SelectionSet::overlaps({selection}, row.range))
                    return true;
            return false;
        };
        // Asking for a value above 0 as well rules out a list that still stands at its top, for
        // instance while only a few rows are laid out and the selection happens to fit on screen.
        EXPECT_TRUE(spinUntil([&] { return bar->value() > 0 && selectionInView(); }))
            << "opened at " << bar->value() << " of " << bar->maximum();
        // Guards the setup of the case: lines must exist in the last case and in none of the
        // others, or the scroll check would have tested the wrong situation.
        EXPECT_EQ(model->previewLines().isEmpty(), c.preview != Preview::linesThere);
    }
}

TEST_F(TimelineViewTest, LineClickPlaysFromItsStartAndAgainStops) {
    const auto& row = firstRow(Kind::segment, [](const auto& r) { return r.lines.size() >= 2; });
    // The second line is used because its start differs from the segment's, so playing from the
    // line and playing from the segment can be told apart.
    const auto& line = row.lines[1];
    const QPointF at(view->layout().columns().text + 40, line.y + line.height / 2);
    click(at);
    PlaybackClock* clock = model->playback();
    EXPECT_TRUE(clock->isPlaying());
    EXPECT_EQ(clock->playhead(), line.line.start);
    // The second click on the same line stops playback and also clears the playhead, which is an
    // empty optional afterwards and not a time where it paused.
    click(at);
    EXPECT_FALSE(clock->isPlaying());
    EXPECT_FALSE(clock->playhead());

    // The wave beside the line's top plays from the line's start; beside the text but
    // outside every line, from the segment's start; Shift on a row selects and plays nothing.
    click({view->layout().columns().wave + 11, line.y + 0.5});
    // The wave column maps height to time, and the click is half a pixel below the line's top, so
    // the time is only near the line's start. The text and event columns give exact starts and are
    // compared with equality.
    EXPECT_NEAR(*clock->playhead(), line.line.start, 0.5);
    click({view->layout().columns().event + 1, row.y + 1});
    EXPECT_EQ(clock->playhead(), row.range.lower);
    // The clock is reset so that the check after the Shift click can only see playback which that
    // click started.
    clock->setIsPlaying(false);
    clock->setPlayhead(std::nullopt);
    const QList<TimeRange> before = model->selections();
    click(at, Qt::ShiftModifier);
    EXPECT_FALSE(clock->isPlaying());
    EXPECT_NE(model->selections(), before);
    EXPECT_TRUE(SelectionSet::overlaps(model->selections(), *view->frames().railRange(at.y())));
}

TEST_F(TimelineViewTest, AssistiveTechnologyReadsTheRowsInViewAndPlaysALine) {
    const auto& row = firstRow(Kind::segment, [](const auto& r) { return r.lines.size() >= 2; });
    // Only rows in view are exposed as accessible children, so the row is scrolled to about 10 px
    // below the top before the list is asked for them.
    view->verticalScrollBar()->setValue(int(row.y) - 10);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->childCount(), 0);
    const QString span = PrepareModel::clockText(row.range.lower) + QStringLiteral("–") + PrepareModel::clockText(row.range.upper);
    QAccessibleInterface* item = nullptr;
    for (int i = 0; i < list->childCount() && !item; ++i)
        if (list->child(i)->text(QAccessible::Name).startsWith(span)) item = list->child(i);
    ASSERT_NE(item, nullptr) << "the segment row in view is read";
    EXPECT_TRUE(item->text(QAccessible::Description).contains(row.lines[1].line.text));
    // Its lines and its rail cell are its buttons.
    ASSERT_EQ(item->childCount(), row.lines.size() + 1);
    // The children come in a fixed order: the text lines from top to bottom, then the rail cell
    // last. Child 1 is therefore the second line, and pressing it must do what a click on its text
    // does.
    QAccessibleInterface* second = item->child(1);
    EXPECT_TRUE(second->text(QAccessible::Name).endsWith(row.lines[1].line.text));
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(model->playback()->isPlaying());
    EXPECT_EQ(model->playback()->playhead(), row.lines[1].line.start);

    QAccessibleInterface* cell = item->child(item->childCount() - 1);
    EXPECT_EQ(cell->role(), QAccessible::CheckBox);
    const QList<TimeRange> before = model->selections();
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_NE(model->selections(), before);
}

TEST_F(TimelineViewTest, RailClickShiftClickDragAndTheQuietAfterADrag) {
    // Three rail cells one after another, clear of the selection at the end.
    const auto& cells = view->frames().railFrames();
    // Looks for three neighbouring cells less than 200 px tall together. With the first one's top
    // scrolled to 100, the third ends above 300 and fits the 520 px view, so all clicks and the
    // drag work without scrolling again.
    qsizetype a = -1;
    for (qsizetype i = 0; i + 2 < cells.size(); ++i)
        if (cells[i + 2].rect.bottom() - cells[i].rect.top() < 200 &&
            !SelectionSet::overlaps(model->selections(), {cells[i].range.lower, cells[i + 2].range.upper})) {
            a = i;
            break;
        }
    ASSERT_GE(a, 0);
    // Copied, not referenced: the clicks below change the selection, and the comparisons need the
    // ranges as they were at the start.
    const SpanFrame A = cells[a], B = cells[a + 1], C = cells[a + 2];
    view->verticalScrollBar()->setValue(int(A.rect.top()) - 100);
    const auto pos = [&](const SpanFrame& f) { return view->toViewport(f.rect.center()); };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos(A));
    EXPECT_TRUE(SelectionSet::covers(model->selections(), A.range, 0.5));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, pos(C));
    EXPECT_TRUE(SelectionSet::covers(model->selections(), {A.range.lower, C.range.upper}, 0.5));

    // A drag from a selected cell erases the run it covers.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, pos(B));
    QTest::mouseMove(view->viewport(), pos(B) + QPoint(0, 3));
    EXPECT_FALSE(view->rail().dragging()); // under 5 pt: no drag yet
    QTest::mouseMove(view->viewport(), pos(C));
    EXPECT_TRUE(view->rail().dragging());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pos(C));
    EXPECT_FALSE(SelectionSet::overlaps(model->selections(), {B.range.lower, C.range.upper}));
    EXPECT_TRUE(SelectionSet::covers(model->selections(), A.range, 0.5));
    // A click right after the drag is ignored.
    const QList<TimeRange> after = model->selections();
    // A is still selected, so a click that got through would change the selections. It has to
    // follow the release directly, with no waiting in between, to fall into the quiet time.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos(A));
    EXPECT_EQ(model->selections(), after);
}

TEST_F(TimelineViewTest, CollapsingFromThePinnedHeaderScrollsTheGroupRowToTheTop) {
    // The id is copied because toggling rebuilds the rows; it is the one handle that stays valid
    // across folding, and row indexes are looked up from it again.
    const QString id = firstRow(Kind::groupHeader).id;
    view->toggleGroup(id);
    const qsizetype header = *view->layout().rowOfId(id);
    const auto& rows = view->layout().rows();
    ASSERT_GT(rows[header + 1].y, rows[header].y);
    // Ten pixels past the header row's bottom, the row itself has left the view while its group
    // still fills the top, which is when the header is pinned.
    view->verticalScrollBar()->setValue(int(rows[header].y + rows[header].height + 10));
    ASSERT_EQ(view->pinnedGroup(), id);

    // The pinned header's cell takes clicks but starts no drag.
    const TimeRange range = rows[header].range;
    // A viewport position, not a content one: the pinned header stays at the top of the viewport
    // whatever the scroll value, so y = 8 hits it.
    const QPoint cell(int(view->layout().columns().rail + 17), 8);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, cell);
    // 30 px is far over the 5 pt that starts a drag on an ordinary cell, so no drag here shows
    // that the pinned header itself refuses it. The press still selects the group's whole range.
    QTest::mouseMove(view->viewport(), cell + QPoint(0, 30));
    EXPECT_FALSE(view->rail().dragging());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, cell + QPoint(0, 30));
    EXPECT_TRUE(SelectionSet::covers(model->selections(), range, 0.5));
    EXPECT_TRUE(view->expandedGroups().contains(id));

    // Shift on the pinned header still folds the group; the folded row comes to the top.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(300, 8));
    EXPECT_FALSE(view->expandedGroups().contains(id));
    const double top = view->layout().rows()[*view->layout().rowOfId(id)].y;
    QScrollBar* bar = view->verticalScrollBar();
    // The scroll may come a few events later, hence the wait. Folding shortens the list, so the
    // row cannot always reach the top: with the row at 900 and a maximum of 850, the bar stops at
    // 850.
    ASSERT_TRUE(spinUntil([&] { return bar->value() == std::min(int(std::lround(top)), bar->maximum()); }));
    EXPECT_FALSE(view->pinnedGroup());
}

TEST_F(TimelineViewTest, EventBarSelectsTheMeetingAndTicksFollowTheRows) {
    const auto bars = view->frames().eventBars(model->events(), model->geometry().bounds);
    ASSERT_EQ(bars.size(), 3);
    const auto& bar = bars[1];
    click({SegmentListFrames::bandX + bar.x + bar.width / 2, bar.minY + 12});
    // The meeting replaces the whole selection with a single range. The expected value is clamped
    // in the same way, since a meeting may reach beyond the recording or be longer than one piece
    // may be.
    EXPECT_EQ(model->selections(),
              (QList<TimeRange>{SelectionRule::clamped({bar.event.start, bar.event.end}, model->floor(), model->cap(),
                                                       PrepareModel::maxPiece)}));
    EXPECT_EQ(model->geometry().visible, StripGeometry::fitted(model->selection(), model->geometry().bounds));
    EXPECT_TRUE(model->showsSelectHint());

    const auto ticks = view->frames().gutterTicks(model->geometry().bounds);
    ASSERT_FALSE(ticks.isEmpty());
    // Ticks come sorted from top to bottom and at least 14 px apart, so that neighbouring time
    // labels do not run into each other.
    for (qsizetype i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i].y, ticks[i - 1].y + 14);
    EXPECT_EQ(view->toolTipAt({SegmentListFrames::bandX + bar.x + 2, bar.minY + 2}),
              bar.event.title + QStringLiteral("\n클릭: 이 회의 시간으로 구간 맞추기"));
}

TEST_F(TimelineViewTest, TheWindowShowsTheListForARewindAndTheStripForFiles) {
    auto* rewind = fixture.model({T0 + 3000, T0 + 3600});
    PrepareWindowController window(rewind);
    // From here the window owns the model as its QObject parent and deletes it, so no smart
    // pointer may hold it too. The files model below is handled the same way.
    rewind->setParent(&window);
    EXPECT_TRUE(window.view()->segmentList());
    EXPECT_FALSE(window.view()->waveform());
    EXPECT_LT(window.contentSize().height(), 600);

    auto* files = fixture.asUpload().model({});
    PrepareWindowController other(files);
    files->setParent(&other);
    EXPECT_FALSE(other.view()->segmentList());
    EXPECT_TRUE(other.view()->waveform());
}

TEST(WaveformViewTest, HandlesWheelZoomAndScrollBar) {
    TestHome home;
    const TimelineFixture files = TimelineFixture::make(1'800'000'000, 3600, 0, 0).asUpload();
    std::unique_ptr<PrepareModel> model(files.model({}));
    model->start();
    ASSERT_TRUE(spinUntil([&] { return !model->loadingLevels(); }));
    // 600 s shown across 600 px make one second one pixel: the selection's handles stand at x 200
    // and 300. Whole pixels matter, because toPoint() rounds and the times below are compared for
    // equality.
    model->setVisible({1000, 1600});
    model->apply({1200, 1300}, false, {});
    WaveformView view(model.get());
    view.resize(600, view.sizeHint().height());
    view.show();
    EXPECT_EQ(view.detailRect().height(), 104);
    const double y = view.detailRect().center().y();

    // A press 12 pt right of the start handle drags it; 12.5 pt right of the end seeks.
    const double sx = model->geometry().x(1200, 600);
    QTest::mousePress(&view, Qt::LeftButton, {}, QPointF(sx + 12, y).toPoint());
    EXPECT_EQ(view.dragTarget(), WaveformStrip::Target::start);
    QTest::mouseMove(&view, QPointF(sx - 50, y).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPointF(sx - 50, y).toPoint());
    // The handle jumps to the pointer and does not keep the 12 px offset of the press: pressed at
    // 212 and released at 150, the start becomes 1150 and not 1138. The end stays at 1300.
    EXPECT_EQ(model->selections().first().lower, model->geometry().time(sx - 50, 600));
    EXPECT_EQ(model->selections().first().upper, 1300);

    const double ex = model->geometry().x(1300, 600);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPointF(ex + 13, y).toPoint());
    EXPECT_EQ(model->playback()->playhead(), model->geometry().time(ex + 13, 600));

    // A wheel of 100 zooms by 1.005^−100 around the pointer's time.
    const StripGeometry before = model->geometry();
    // Taken before the zoom: x 150 is time 1150. The span shrinks from 600 s to about 364 s, and
    // 1150 must still be at x 150 afterwards.
    const double anchor = before.time(150, 600);
    view.wheel(0, 100, 150);
    EXPECT_NEAR(model->geometry().span(), before.span() * std::pow(1.005, -100), 1e-6);
    EXPECT_NEAR(model->geometry().x(anchor, 600), 150, 1e-6);
    view.wheel(-60, 10, 150); // mostly sideways: pans later
    EXPECT_GT(model->geometry().visible.lower, before.visible.lower);

    // A press on the scroll bar's far left asks for the bounds' start.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPointF(2, view.scrollBarRect().center().y()).toPoint());
    // File times count from 0, not from a clock time as in a rewind, so the bounds' start is 0.
    EXPECT_EQ(model->geometry().visible.lower, 0);
}

TEST_F(TimelineViewTest, TheFirstPreviewLineCarriesTheCoachAnchorWhileInView) {
    QWidget* anchor = view->firstLineAnchor();
    view->verticalScrollBar()->setValue(0);
    EXPECT_FALSE(anchor->isVisibleTo(view.get())); // folded into the first group: no line row
    view->toggleGroup(firstRow(Kind::groupHeader).id);
    view->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(anchor->isVisibleTo(view.get()));
    // The anchor is a child widget in viewport coordinates, while lineAt() wants content
    // coordinates. The hit is a pair, the row's index and the line's index within that row.
    const QPointF at = view->toContent(QRectF(anchor->geometry()).center());
    const auto hit = view->layout().lineAt(at.x(), at.y());
    ASSERT_TRUE(hit);
    EXPECT_EQ(view->layout().rows()[hit->first].lines[hit->second].line.id, model->previewLines().first().id);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_FALSE(anchor->isVisibleTo(view.get()));
}

// A coach bubble keeps off the label of an unrecorded stretch as it keeps off the lines.
TEST_F(TimelineViewTest, AGapsLabelCountsAsReadable) {
    const auto& gap = firstRow(Kind::gap);
    view->verticalScrollBar()->setValue(int(gap.y) - 100);
    const double top = view->verticalScrollBar()->value();
    // The rectangle is in viewport coordinates like the readable ones, hence the subtracted scroll
    // value: a gap at 1000 with the bar at 900 gives a top of 102. It is inset 2 px above and
    // below, and one readable rectangle must contain it whole.
    const QRect label = QRectF(view->layout().columns().selection, gap.y - top + 2, 30, gap.height - 4).toAlignedRect();
    const QList<QRect> readable = view->readableRects();
    EXPECT_TRUE(std::any_of(readable.cbegin(), readable.cend(), [&](const QRect& r) { return r.contains(label); }));
}
