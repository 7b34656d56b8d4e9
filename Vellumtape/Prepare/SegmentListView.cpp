/*
 * Shows speech, pauses and preview lines as a painted, scrolling list and turns clicks, drags and
 * scrolling into model operations. Model signals lead to rebuild(), which makes the items and
 * hands them to relayout(); that renews the row layout, the frames that tie times to heights, the
 * scroll range and the pinned group. Painting, hit tests, tooltips and accessible rows read this
 * one layout, so a change of rows has to pass through relayout() before they run. The layout
 * speaks in content coordinates, which differ from viewport coordinates by the scroll bar's value.
 */
#include "Vellumtape/Prepare/SegmentListView.h"

#include "VellumtapeCore/Calendar/MeetingEventRule.h"
#include "VellumtapeCore/Playback/PlaybackClock.h"
#include "VellumtapeCore/Playback/PreviewPlayer.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "Vellumtape/Prepare/SegmentListHeader.h"
#include "Vellumtape/Prepare/SegmentListPaint.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"
#include "Vellumtape/Widgets/ColorContrast.h"
#include "Vellumtape/Widgets/RoleColor.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/WindowSupport.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace vt {

namespace {

using Kind = SegmentListLayout::RowKind;
using Paint = SegmentListPaint;

constexpr double hairlineX = 222;
constexpr int ownScrollDelayMs = 50;
constexpr double minimumListHeight = 320;
const char* const undecipheredText = "(발화가 있었으나 모델이 인식 못함)";

// A text of `role` as it reads on the list: the list lies on a faint shade of the text
// colour, and its gutter and group blocks on one more; the darkest of these (the lightest on a
// dark palette) is the ground the colour must read on.
QColor listInk(const QWidget* list, RoleColor::Role role) {
    // The 0.08 stands for the list's shade of 0.03 with the gutter's 0.05 laid over it. If either
    // is made stronger where it is painted, this has to follow.
    return RoleColor::on(role, list->palette(), SegmentListPaint::alpha(list->palette().color(QPalette::WindowText), 0.08));
}

// Cuts a clock text such as 14:05:09 to 14:05.
QString shortClock(double t) { return PrepareModel::clockText(t).left(5); }

// A title wrapped into at most `maxLines` whole lines from the box's top left; a title
// that needs more ends its last line with an ellipsis.
void drawTitleLines(QPainter& p, const QFont& font, const QRectF& box, const QString& title, int maxLines) {
    const QFontMetricsF fm(font);
    const double step = fm.lineSpacing();
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int shown = 0;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // A line beyond the limit proves that the title does not fit. With maxLines at 2 and a
        // title of three lines, the third is created, noticed here and not drawn. With maxLines at
        // 0 nothing is drawn.
        if (shown == maxLines) {
            cut = true;
            break;
        }
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, shown * step));
        ++shown;
    }
    layout.endLayout();
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        // The wrapped line ends where the wrap fell, so the last one is not used as it is: the
        // title from this line's start to its very end is elided to the box's width, with line
        // breaks turned into spaces.
        if (cut && i == shown - 1) {
            p.drawText(QRectF(box.left(), box.top() + i * step, box.width(), step), Qt::AlignLeft | Qt::AlignTop,
                       fm.elidedText(title.mid(line.textStart()).simplified(), Qt::ElideRight, box.width()));
        } else {
            line.draw(&p, box.topLeft());
        }
    }
}

} // namespace

// The rail gets its access to the selection through two closures, one that reads the ranges and
// one that applies a change. Without a model the first gives an empty list and the second does
// nothing.
SegmentListView::SegmentListView(PrepareModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model),
      rail_([this] { return model_ ? model_->selections() : QList<TimeRange>{}; },
            [this](TimeRange range, bool removing, const QList<TimeRange>& base) {
                if (model_) model_->apply(range, removing, base);
            }) {
    // now() measures from this start, so it has to come before anything that scrolls the list or
    // passes a time to the rail.
    clock_.start();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    header_ = new SegmentListHeader(this);
    // An empty widget that placeFirstLine() keeps over the first preview line. Mouse events pass
    // through it to the viewport, so the line beneath stays clickable.
    firstLine_ = new QWidget(viewport());
    firstLine_->setAttribute(Qt::WA_TransparentForMouseEvents);
    firstLine_->hide();
    // Leaves room for the header above the viewport, so y = 0 in the viewport lies just below it
    // and the header does not scroll.
    setViewportMargins(0, header_->sizeHint().height(), 0, 0);
    setFont(Paint::bodyFont());

    const QFontMetricsF body(Paint::bodyFont());
    const QFontMetricsF mono(Paint::monoFont());
    // The layout gets its text sizes from here, measured with the fonts that the paint methods
    // use. If a font changes there but not here, rows no longer have the height their text needs.
    SegmentListLayout::Metrics m;
    m.bodyLineHeight = std::ceil(body.height());
    m.monoLineHeight = std::ceil(mono.height());
    m.calloutLineHeight = std::ceil(QFontMetricsF(Paint::calloutFont()).height());
    m.timeLabelWidth = std::ceil(mono.horizontalAdvance(QStringLiteral("00:00:00")));
    m.textHeight = [](const QString& text, double width) {
        // The metrics are made at the first call and shared from then on. The box of 1e6 px is as
        // good as endless, so the width alone decides where the text wraps.
        static const QFontMetricsF fm(Paint::bodyFont());
        return std::ceil(fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height());
    };
    layout_ = SegmentListLayout(m);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SegmentListView::offsetChanged);
    if (model) {
        // Rows that change above the visible top keep the row at the top where it was.
        for (auto signal : {&PrepareModel::derivedChanged, &PrepareModel::previewChanged, &PrepareModel::geometryChanged,
                            &PrepareModel::stateChanged})
            connect(model, signal, this, [this] {
                // The anchor has to be taken before rebuild(), while the old layout and the scroll
                // offset still belong together. Before the first scroll there is no place worth
                // keeping.
                const std::optional<SegmentListScroll::Anchor> anchor =
                    didInitialScroll_ ? SegmentListScroll::keepViewAnchor(layout_, scroll_.scrollOffset,
                                                                          viewport()->height())
                                      : std::nullopt;
                rebuild();
                // The row is looked up by id because its index may have changed. If it is gone,
                // the offset stays as it is.
                if (anchor)
                    if (const auto row = layout_.rowOfId(anchor->id))
                        scrollOwn(layout_.offsetAnchoring(*row, anchor->fraction, viewport()->height()));
            });
        // A changed selection or event leaves the rows alone, so the frames and bars are renewed
        // without a relayout and nothing moves under the reader.
        connect(model, &PrepareModel::selectionsChanged, this, [this] {
            refreshFrames();
            viewport()->update();
        });
        connect(model, &PrepareModel::eventsChanged, this, [this] {
            refreshFrames();
            viewport()->update();
        });
        // Runs a first relayout() while there are still no items; the rebuild() at the end of the
        // constructor brings the rows.
        setTranscriber(&PreviewTranscriber::shared());
        connect(model, &PrepareModel::lanesChanged, viewport(), qOverload<>(&QWidget::update));
        connect(model, &PrepareModel::channelsChanged, viewport(), qOverload<>(&QWidget::update));
        if (model->playback()) {
            // paintWave() reads the playhead from the clock as it paints, so a repaint is enough
            // here.
            connect(model->playback(), &PlaybackClock::playheadChanged, viewport(), qOverload<>(&QWidget::update));
            connect(model->playback(), &PlaybackClock::isPlayingChanged, viewport(), qOverload<>(&QWidget::update));
        }
    }
    PaintedList::installAccessibility();
    rebuild();
}

// The window's fitting height counts the list at its least; every spare pixel of a taller
// window goes to it.
QSize SegmentListView::sizeHint() const { return minimumSizeHint().expandedTo({688, 0}); }

QSize SegmentListView::minimumSizeHint() const { return {320, header_->sizeHint().height() + int(minimumListHeight)}; }

// Makes the items anew from the model, then lays them out. The first scroll is tried last because
// it looks for its target among the new rows.
void SegmentListView::rebuild() {
    if (!model_) return;
    items_ = SegmentListItems::items(model_->geometry().bounds, model_->recordedSpans(), model_->speechSegments(),
                                     model_->previewLinesBySegment());
    relayout();
    scrollToSelection();
}

// Changes the transcriber whose state the pending hint shows. The old connection is cut first, or
// the former transcriber would go on causing layouts. Null is allowed: the hint then shows the
// count alone.
void SegmentListView::setTranscriber(PreviewTranscriber* transcriber) {
    disconnect(transcriberWatch_);
    transcriber_ = transcriber;
    // A model that fails or goes away while the list waits for preview lines lets the
    // first scroll go ahead without them.
    if (transcriber)
        transcriberWatch_ = connect(transcriber, &PreviewTranscriber::stateChanged, this, [this] {
            // The state's text is part of the pending hint and may wrap onto another line, so a
            // new state can change a row's height and a repaint would not do.
            relayout();
            scrollToSelection();
        });
    relayout();
    scrollToSelection();
}

// Picks the text by the transcriber's state, failure first: a state with a remedy gets the warning
// sign and a second line, a model that is not downloaded gets no hourglass, and the others get the
// hourglass with the summary if there is one. The first two cases read the summary without a test,
// so such states must have one.
QString SegmentListView::pendingHintText() const {
    if (!model_) return {};
    const QString count = QStringLiteral("전사 남은 청크 ") + QString::number(model_->selectedPendingCount()) + QStringLiteral("개");
    if (!transcriber_) return QStringLiteral("⟳ ") + count;
    const PreviewTranscriber::State& state = transcriber_->state();
    const std::optional<QString> summary = state.summary();
    if (const auto remedy = state.remedy()) return QStringLiteral("⚠ ") + *summary + u'\n' + count + QStringLiteral(" — ") + *remedy;
    // Nothing is waited for: the chunks stay without preview text in this run.
    if (state.kind == PreviewTranscriber::State::Kind::notDownloaded) return count + QStringLiteral(" · ") + *summary;
    return QStringLiteral("⟳ ") + count + (summary ? QStringLiteral(" · ") + *summary : QString());
}

// Renews what is derived from the items, the width and the scroll offset. The layout comes first,
// because the frames, the scroll range, the pinned group and the first line's place are read from
// it. Calling it again without a change does no harm to the scroll position.
void SegmentListView::relayout() {
    // The header spans the rows, not the scroll bar beside them.
    header_->setGeometry(0, 0, viewport()->width(), header_->sizeHint().height());
    if (!model_) return;
    const std::optional<double> earliest = model_->earliestArchived();
    // The row for earlier audio is there while an extension runs, or when the source is no upload
    // and the archive starts more than a second before the bounds. With a lower bound of 100, an
    // archive from 98 shows it and one from 99.5 does not.
    const bool extendBack = model_->extendingBack() ||
                            (!model_->source().isUpload() && earliest &&
                             *earliest < model_->geometry().bounds.lower - 1);
    const int pending = model_->selectedPendingCount();
    int hintLines = 1;
    if (pending >= 1) {
        const QFontMetricsF callout(Paint::calloutFont());
        const double roomWidth = SegmentListLayout::noticeRoom(Kind::pendingHint, viewport()->width()).second;
        const QRectF room(0, 0, roomWidth, 1e6);
        const double height = callout.boundingRect(room, Qt::TextWordWrap, pendingHintText()).height();
        // The measured height need not be an exact multiple of the line spacing, so the count is
        // rounded: 31 px at a spacing of 16 gives 1.94 and thus 2 lines, where cutting off would
        // give 1.
        hintLines = std::max(1, int(std::lround(height / callout.lineSpacing())));
    }
    layout_.update({items_, model_->previewLinesBySegment(), expandedGroups_, extendBack, pending,
                    double(viewport()->width()), hintLines});
    refreshFrames();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    // Content 1000.4 px high in a viewport of 400 gives a range up to 601, so the last fraction of
    // a pixel can be reached. Content shorter than the viewport gives 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(layout_.contentHeight())) - viewport()->height()));
    // Read after setRange(), which may just have pulled the value back into a shorter range.
    pinned_ = SegmentListScroll::pinnedGroup(layout_, expandedGroups_, verticalScrollBar()->value());
    placeFirstLine();
    viewport()->update();
    PaintedList::rowsChanged(this);
}

// Gives the part of the text column that a line covers, in the coordinates that result from taking
// top, the scroll offset, away. The width follows the widest wrapped line, so a short line yields
// a short rectangle.
QRectF SegmentListView::lineExtent(const SegmentListLayout::LineBox& line, double top) const {
    // As painted (paintLines): the time, 5 px, then the text wrapped in what is left.
    const auto& c = layout_.columns();
    const double labelWidth = std::ceil(QFontMetricsF(Paint::monoFont()).horizontalAdvance(QStringLiteral("00:00:00")));
    // The 6 is an inset of 3 px on either side and the 5 is the space after the time. A column of
    // 400 with a label of 60 leaves 329 for the text; a text 200 px wide then gives an extent of 3
    // + 60 + 5 + 200 + 3 = 271. A very narrow column leaves 0, not a negative width.
    const double room = std::max(0.0, c.textWidth - 6 - labelWidth - 5);
    const QRectF used = QFontMetricsF(Paint::bodyFont()).boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, lineText(line.line));
    return QRectF(c.text, line.y - top, std::min(c.textWidth, 3 + labelWidth + 5 + used.width() + 3), line.height);
}

// Gathers the places that carry text in viewport coordinates: group headers, gap labels, notices
// and preview lines. Waves, slices and rail cells are left out.
QList<QRect> SegmentListView::readableRects() const {
    QList<QRect> out;
    const double top = verticalScrollBar()->value();
    const QRectF seen(0, top, viewport()->width(), viewport()->height());
    const auto& c = layout_.columns();
    for (const auto& row : layout_.rows()) {
        // The test is made per row, not per line: a tall row that reaches into the view adds the
        // lines outside it too.
        if (row.bottom() < seen.top() || row.y > seen.bottom()) continue;
        if (row.kind == Kind::groupHeader) out.append(QRectF(0, row.y - top, c.right, row.height).toAlignedRect());
        if (row.kind == Kind::gap) {
            // Its label, as painted (paintRow).
            const double width = QFontMetricsF(Paint::calloutFont()).horizontalAdvance(SegmentListItems::gapText(row.range));
            out.append(QRectF(c.selection, row.y - top, std::ceil(width), row.height).toAlignedRect());
        }
        if (row.kind == Kind::extendBack || row.kind == Kind::pendingHint || row.kind == Kind::empty) {
            const auto [x, width] = SegmentListLayout::noticeRoom(row.kind, viewport()->width());
            out.append(QRectF(x, row.y - top, width, row.height).toAlignedRect());
        }
        for (const auto& line : row.lines) out.append(lineExtent(line, top).toAlignedRect());
    }
    // A pinned group header stays at the top over whatever scrolls under it.
    if (const double pinned = pinnedHeight(); pinned > 0) out.append(QRect(0, 0, viewport()->width(), int(std::ceil(pinned))));
    return out;
}

// Keeps the marker widget over the first preview line and reports when it moves, appears or goes.
// The marker is hidden when there is no preview line, when the line's group is folded, and when
// the line lies outside the view or wholly under the pinned header.
void SegmentListView::placeFirstLine() {
    QRect place;
    if (model_ && !model_->previewLines().isEmpty()) {
        const QString& id = model_->previewLines().first().id;
        const double top = verticalScrollBar()->value();
        for (const auto& row : layout_.rows()) {
            // Group headers carry copies of their first lines; these do not count, since the
            // marker belongs to the line in its own row.
            if (row.kind != Kind::segment) continue;
            for (const auto& line : row.lines)
                if (line.line.id == id) place = lineExtent(line, top).toAlignedRect();
            if (!place.isNull()) break;
        }
        if (!place.intersects(viewport()->rect().adjusted(0, int(pinnedHeight()), 0, 0))) place = {};
    }
    const bool shown = !place.isNull();
    // Without this test each scroll step would emit the signal even with the marker hidden or
    // unmoved. isVisibleTo() asks about the marker's own state, so the comparison also holds while
    // the window is not shown yet.
    if (shown == firstLine_->isVisibleTo(viewport()) && (!shown || place == firstLine_->geometry())) return;
    firstLine_->setGeometry(place);
    firstLine_->setVisible(shown);
    emit firstLineMoved();
}

// The order matters: the frames take in the layout and the selections, and the event bars are then
// placed by those frames. bars_ serves both painting and hit tests, so a click finds the bar where
// it was drawn.
void SegmentListView::refreshFrames() {
    if (!model_) return;
    frames_.update(layout_, model_->selections());
    bars_ = frames_.eventBars(model_->events(), model_->geometry().bounds);
}

// Collects what is known about the preview and leaves the decision to SegmentListScroll. It reads
// the model without a test, so the caller has to make sure there is one.
bool SegmentListView::previewMayCome() const {
    using Kind = PreviewTranscriber::State::Kind;
    SegmentListScroll::PreviewOutlook outlook;
    outlook.enabled = model_->previewEnabled();
    // A preview that ended in an error counts as read, just like one that has a window.
    outlook.read = model_->previewWindow().has_value() || model_->previewError().has_value();
    outlook.busy = model_->previewBusy();
    outlook.failed = model_->previewError().has_value();
    outlook.pending = model_->previewPending().size();
    if (transcriber_) outlook.modelAtWork = transcriber_->state().kind == Kind::ready || transcriber_->state().kind == Kind::loading;
    return SegmentListScroll::previewMayCome(outlook);
}

// Brings the selection into view once. It is tried again after rebuilds and transcriber changes
// and returns early until there are rows, speech and either preview lines or no prospect of them.
// Scrolling sooner would aim at rows whose heights still change when their lines arrive.
void SegmentListView::scrollToSelection() {
    if (didInitialScroll_ || !model_ || items_.isEmpty() || model_->speechSegments().isEmpty() ||
        (model_->previewLines().isEmpty() && previewMayCome()))
        return;
    const std::optional<QString> target =
        SegmentListLayout::initialScrollTarget(items_, model_->selections(), model_->selection().lower);
    if (!target) return;
    // Set before the timer starts, so a further call within the delay does not start a second
    // scroll.
    didInitialScroll_ = true;
    // The row is found by id when the timer fires, since the layout may be another by then. If the
    // user has scrolled in the meantime, the list stays where they put it.
    QTimer::singleShot(ownScrollDelayMs, this, [this, id = *target] {
        if (scroll_.userScrolled) return;
        if (const auto row = layout_.rowOfId(id)) scrollOwn(layout_.offsetCentring(*row, viewport()->height()));
    });
}

double SegmentListView::now() const { return double(clock_.nsecsElapsed()) / 1e9; }

// The one way in which the list scrolls itself. setValue() runs offsetChanged() before it returns,
// and takeOffset() there is given the scroll state and the time, so the stamp has to be written
// first.
void SegmentListView::scrollOwn(double offset) {
    scroll_.lastProgrammaticScroll = now();
    verticalScrollBar()->setValue(int(std::lround(offset)));
}

// Runs for each change of the offset, whether it comes from the user, from scrollOwn() or from a
// shorter range. takeOffset() goes first because the question about extending back is asked with
// the scroll state it has brought up to date.
void SegmentListView::offsetChanged(int value) {
    SegmentListScroll::takeOffset(scroll_, value, now());
    pinned_ = SegmentListScroll::pinnedGroup(layout_, expandedGroups_, value);
    if (model_ && SegmentListScroll::shouldExtendBack(scroll_, value, !model_->source().isUpload(),
                                                      model_->earliestArchived(), model_->geometry().bounds.lower,
                                                      model_->extendingBack()))
        model_->extendBack();
    placeFirstLine();
    viewport()->update();
    PaintedList::rowsChanged(this); // the rows in view are others now
}

void SegmentListView::toggleGroup(const QString& id) {
    // A fold during a rail drag would shift the rows under the pointer and change which times the
    // drag covers.
    if (rail_.dragging()) return;
    const auto row = layout_.rowOfId(id);
    const bool wasExpanded = expandedGroups_.contains(id);
    // Taken from the old layout, before relayout() replaces it. For a header at y = 300 with the
    // list scrolled to 900, folding would leave the reader somewhere among later rows, so the test
    // below sends the list back to the header.
    const double headerTop = row ? layout_.rows()[*row].y : 0;
    if (wasExpanded) expandedGroups_.remove(id);
    else expandedGroups_.insert(id);
    relayout();
    // Collapsing a group whose header scrolled away brings the folded row to the top.
    if (wasExpanded && headerTop < verticalScrollBar()->value())
        QTimer::singleShot(ownScrollDelayMs, this, [this, id] {
            if (const auto r = layout_.rowOfId(id)) scrollOwn(layout_.rows()[*r].y);
        });
}

void SegmentListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The width decides where text wraps and the height sets the scroll range, so a change of
    // either calls for a new layout.
    relayout();
}

// With the list scrolled to 480, content y = 500 lies at 20 in the viewport. toContent() goes the
// other way, without the rounding.
QPoint SegmentListView::toViewport(QPointF content) const {
    return QPointF(content.x(), content.y() - verticalScrollBar()->value()).toPoint();
}

QPointF SegmentListView::toContent(QPointF viewport) const {
    return {viewport.x(), viewport.y() + verticalScrollBar()->value()};
}

// Gives 0 when no group is pinned, and also when the pinned id is no longer in the layout, so
// callers can compare a y with it without a further test.
double SegmentListView::pinnedHeight() const {
    if (!pinned_) return 0;
    const auto row = layout_.rowOfId(*pinned_);
    return row ? layout_.rows()[*row].height : 0;
}

// --- input ---

std::optional<TimeRange> SegmentListView::railCellAt(QPointF content) const {
    const double x = layout_.columns().rail;
    if (content.x() < x || content.x() > x + SegmentListLayout::railWidth) return std::nullopt;
    // Both edges of a frame count as inside, so on a border shared by two cells the one listed
    // first is taken.
    for (const SpanFrame& f : frames_.railFrames())
        if (f.rect.top() <= content.y() && content.y() <= f.rect.bottom()) return f.range;
    return std::nullopt;
}

// Searches from the back because paintGutter() draws the bars from the front: where two overlap,
// the one lying on top is hit.
std::optional<qsizetype> SegmentListView::eventBarAt(QPointF content) const {
    for (qsizetype i = bars_.size() - 1; i >= 0; --i) {
        const auto& b = bars_[i];
        if (QRectF(SegmentListFrames::bandX + b.x, b.minY, b.width, b.height).contains(content)) return i;
    }
    return std::nullopt;
}

// Only notes where the button went down; whether this is a click or a drag is settled later. The
// content position is kept from this moment, so a click means what was pressed even if the list
// scrolls before the release.
void SegmentListView::mousePressEvent(QMouseEvent* event) {
    if (!model_ || event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    Press press;
    press.viewport = event->position();
    press.content = toContent(event->position());
    press.onPinned = pinned_ && event->position().y() < pinnedHeight();
    // The pinned header covers the rows under it, so their rail cells are not looked up there. A
    // press on the header therefore cannot start a drag.
    if (!press.onPinned) press.railCell = railCellAt(press.content);
    press_ = press;
}

// Without a press it tracks the cell under the pointer for the hover shade; with a press that
// began on a rail cell it drives the drag selection. A press that began elsewhere does nothing
// here and is still a click on release.
void SegmentListView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF content = toContent(event->position());
    if (!press_) {
        const std::optional<TimeRange> hover =
            pinned_ && event->position().y() < pinnedHeight() ? std::nullopt : railCellAt(content);
        if (hover != hoverCell_) {
            hoverCell_ = hover;
            viewport()->update();
        }
        return;
    }
    if (!press_->railCell) return;
    if (!press_->dragging) {
        const QPointF d = event->position() - press_->viewport;
        // The distance is measured in a straight line from the press, so 3 px across and 4 px down
        // count as 5. Once passed, the flag stays set, and moving back to the start does not turn
        // the drag into a click again.
        if (std::hypot(d.x(), d.y()) < SelectionRail::dragMinimum) return;
        press_->dragging = true;
    }
    // From here on the height alone decides which range is reached, so the pointer may leave the
    // narrow rail sideways without ending the drag.
    rail_.dragChanged(*press_->railCell, frames_.railRange(content.y()), now());
}

void SegmentListView::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    const Press press = *press_;
    // Cleared before the action runs, so whatever the action sets off finds no press under way.
    press_.reset();
    if (press.dragging) rail_.dragEnded(*press.railCell, now());
    else click(press, event->modifiers());
}

// Acts on the topmost thing at the pressed place. The order of tests follows the painting: the
// pinned header lies over the rest, then come event bars and rail cells, and last the row itself.
void SegmentListView::click(const Press& press, Qt::KeyboardModifiers modifiers) {
    if (!model_) return;
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const QPointF p = press.content;
    const auto& c = layout_.columns();
    if (press.onPinned) {
        // The pinned copy of a group header: its cell toggles the group's range, anywhere
        // else the group folds.
        const auto row = layout_.rowOfId(*pinned_);
        if (row && p.x() >= c.rail && p.x() <= c.rail + SegmentListLayout::railWidth) {
            const TimeRange range = layout_.rows()[*row].range;
            // The second argument says whether the range stands at selected. A cell that shows the
            // dash counts as not selected, like an empty one.
            rail_.click(range, SelectionRail::state(model_->selections(), range) == SelectionRail::CellState::selected,
                        shift, now());
        } else {
            toggleGroup(*pinned_);
        }
        return;
    }
    if (const auto bar = eventBarAt(p)) {
        model_->selectMeeting({bars_[*bar].event.start, bars_[*bar].event.end});
        return;
    }
    if (const auto cell = railCellAt(p)) {
        rail_.click(*cell, SelectionRail::state(model_->selections(), *cell) == SelectionRail::CellState::selected,
                    shift, now());
        return;
    }
    const auto index = layout_.rowAt(p.y());
    if (!index) return;
    const SegmentListLayout::Row& row = layout_.rows()[*index];
    // Asked first by the group, segment and slice cases. It returns true when the rail has taken
    // the tap for a selection with Shift, and the tap must then not also play or fold.
    const auto shiftTap = [&] { return rail_.shiftTap(frames_.railRange(p.y()), shift); };
    switch (row.kind) {
    case Kind::extendBack:
        model_->extendBack();
        break;
    case Kind::groupHeader:
        if (!shiftTap()) toggleGroup(row.id);
        break;
    case Kind::segment:
        if (shiftTap()) break;
        // A hit on a preview line goes to that line; a hit elsewhere in the row plays from the
        // time found at that height.
        if (const auto line = layout_.lineAt(p.x(), p.y())) clickLine(row, row.lines[line->second]);
        else playAt(p);
        break;
    case Kind::slice:
        if (!shiftTap()) playAt(p);
        break;
    // Gaps, the pending hint and the empty notice have no action of their own.
    default:
        break;
    }
}

// Finds the frame under the position and plays from the lower end of the range it resolves to,
// without passing a range to play within. A position that hits no frame plays nothing. The model
// is used without a test, so callers check it.
void SegmentListView::playAt(QPointF content) {
    const std::optional<SpanFrame> frame = frames_.hitFrame(content);
    if (!frame) return;
    model_->playFrom(frames_.resolve(*frame, content).lower, std::nullopt);
}

// A click on the line being heard stops playback; a click on another line plays from that line's
// start. The second argument is the range of the row's segment, or none if the row has no segment.
void SegmentListView::clickLine(const SegmentListLayout::Row& row, const SegmentListLayout::LineBox& line) {
    PlaybackClock* clock = model_->playback();
    if (clock && clock->isPlaying() && clock->playhead() && line.span.contains(*clock->playhead())) {
        if (model_->player()) model_->player()->stop();
        // The clock is reset here as well, so the playhead disappears even when the model has no
        // player to stop.
        clock->setIsPlaying(false);
        clock->setPlayhead(std::nullopt);
        return;
    }
    model_->playFrom(line.line.start, row.segment ? std::optional(row.segment->range) : std::nullopt);
}

// Looks for an event bar first, as click() does for the parts below the pinned header, then goes
// by the row's kind and the column under x. Places without a text of their own give an empty
// string, which hides the tooltip.
QString SegmentListView::toolTipAt(QPointF content) const {
    if (!model_) return {};
    if (const auto bar = eventBarAt(content))
        return bars_[*bar].event.title + QStringLiteral("\n클릭: 이 회의 시간으로 구간 맞추기");
    const auto index = layout_.rowAt(content.y());
    if (!index) return {};
    const SegmentListLayout::Row& row = layout_.rows()[*index];
    const auto& c = layout_.columns();
    const double x = content.x();
    // The left edge belongs to the column and the right one does not, so two columns that touch
    // cannot both match.
    const auto inColumn = [x](double left, double width) { return x >= left && x < left + width; };
    // A group header has no segment of its own. Its event stripe is painted for the first segment
    // of the group, so the tooltip has to look at that same one.
    const std::optional<SpeechSegment> first =
        row.segment ? row.segment
                    : (row.kind == Kind::groupHeader && row.item >= 0 && !items_[row.item].segments.isEmpty()
                           ? std::optional(items_[row.item].segments.first())
                           : std::nullopt);
    if (first && inColumn(c.event, SegmentListLayout::stripeWidth))
        if (const auto e = SegmentListFrames::coveringEvent(model_->events(), *first)) return e->title;
    if (row.kind == Kind::segment && row.segment && inColumn(c.wave, SegmentListLayout::waveWidth))
        return PrepareModel::clockText(row.segment->speech.lower) + QStringLiteral(" · ") +
               PrepareModel::durationText(row.segment->speech.length()) +
               QStringLiteral(" — 클릭하면 그 자리부터 들립니다");
    if (row.kind == Kind::groupHeader && inColumn(c.text + 6, SegmentListLayout::chevronSize))
        return row.expanded ? QStringLiteral("이 묶음을 접습니다") : QStringLiteral("이 묶음의 문장을 펼칩니다");
    return {};
}

// The viewport has no child widgets for the painted parts, so a tooltip is worked out from the
// position when it is asked for. Returning true keeps the base class from handling it a second
// time.
bool SegmentListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(toContent(help->pos()));
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        return true;
    }
    // No further move event arrives once the pointer is outside, so without this the last cell
    // would keep its hover shade.
    if (event->type() == QEvent::Leave && hoverCell_) {
        hoverCell_.reset();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void SegmentListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    PaintedList::focusMoved(this);
}

// Meant for rows of the kinds extendBack, pendingHint and empty. Another kind would fall through
// to the last text, the one for an empty list.
QString SegmentListView::noticeText(const SegmentListLayout::Row& row) const {
    if (row.kind == Kind::extendBack)
        return model_->extendingBack() ? QStringLiteral("⟳ 이전 녹음을 읽는 중…") : QStringLiteral("↑ 더 이전 녹음 보기");
    if (row.kind == Kind::pendingHint) return pendingHintText();
    return model_->loadingLevels() ? QStringLiteral("⟳ 소리 구간을 찾는 중…")
                                   : QStringLiteral("이 구간에서 말소리를 찾지 못했습니다.");
}

// Serves both the painted header and the row's accessible name, so the two say the same.
QString SegmentListView::groupHeaderText(const SegmentListLayout::Row& row) {
    return PrepareModel::clockText(row.range.lower) + QStringLiteral("–") + PrepareModel::clockText(row.range.upper) +
           QStringLiteral(" · ") + PrepareModel::durationText(row.range.length()) + QStringLiteral(" · 문장 ") +
           QString::number(row.lineCount) + QStringLiteral("줄");
}

// Measuring, painting and accessible texts take a line's words from here. An undeciphered line
// shows a fixed sentence in place of its text, so its extent has to be measured on that sentence.
QString SegmentListView::lineText(const PreviewLine& line) {
    return line.kind == PreviewLine::Kind::undeciphered ? QString::fromUtf8(undecipheredText) : line.text;
}

// Describes the rows in view for assistive tools, with viewport rectangles and actions that lead
// to the same methods as the mouse. The result is a snapshot: after a scroll or a relayout
// PaintedList::rowsChanged() is called, since the rectangles and the set of rows are then others.
QList<PaintedRow> SegmentListView::accessibleRows() const {
    QList<PaintedRow> out;
    if (!model_) return out;
    const double top = verticalScrollBar()->value();
    const auto [first, last] = layout_.visibleRows(top, top + viewport()->height());
    const auto& c = layout_.columns();
    // The rows' actions outlive this call: each asks the guard first.
    const LifetimeGuard alive(this);
    // The method only reads, but the actions it hands out change the view when they are run later,
    // so they need a pointer that is not const.
    auto* view = const_cast<SegmentListView*>(this);
    const auto box = [this](double x, double y, double w, double h) {
        return QRectF(QPointF(toViewport({x, y})), QSizeF(w, h)).toAlignedRect();
    };
    // A rail cell: selects the row's time, or drops it from the selection.
    const auto railButton = [&](const SegmentListLayout::Row& row) {
        // The state is captured along with the label, so the action does what its label said even
        // if the selection has changed since.
        const bool selected = SelectionRail::state(model_->selections(), row.range) == SelectionRail::CellState::selected;
        const TimeRange range = row.range;
        return PaintedRow::Button{selected ? QStringLiteral("선택에서 빼기") : QStringLiteral("이 구간 선택"),
                                  box(c.rail, row.y, SegmentListLayout::railWidth, row.height), QAccessible::CheckBox, true,
                                  selected, [view, alive, range, selected] {
                                      if (alive) view->rail_.click(range, selected, false, view->now());
                                  }};
    };
    // Both bounds are included, here as in paintContent().
    for (qsizetype i = first; i <= last; ++i) {
        const SegmentListLayout::Row& row = layout_.rows()[i];
        PaintedRow r;
        r.rect = box(0, row.y, viewport()->width(), row.height);
        // A partial overlap is enough for a row to count as selected; the rail button's state is
        // the stricter one.
        r.selected = SelectionSet::overlaps(model_->selections(), row.range);
        const QString span = PrepareModel::clockText(row.range.lower) + QStringLiteral("–") +
                             PrepareModel::clockText(row.range.upper);
        switch (row.kind) {
        case Kind::extendBack:
        case Kind::pendingHint:
        case Kind::empty:
            r.name = noticeText(row);
            r.role = row.kind == Kind::extendBack ? QAccessible::Button : QAccessible::StaticText;
            r.selected = false;
            if (row.kind == Kind::extendBack)
                r.press = [view, alive] {
                    if (alive && view->model_) view->model_->extendBack();
                };
            break;
        case Kind::gap:
            r.name = SegmentListItems::gapText(row.range);
            r.description = span;
            break;
        case Kind::slice: {
            r.name = span + QStringLiteral(" · 조용한 구간");
            // A point 1 px inside the wave column and the row's top, so that playAt() finds the
            // row's frame and starts near its beginning. It is a content position and therefore
            // outlasts scrolling.
            const QPointF at(c.wave + 1, row.y + 1);
            r.press = [view, alive, at] {
                if (alive) view->playAt(at);
            };
            r.buttons.append(railButton(row));
            break;
        }
        case Kind::groupHeader: {
            r.name = groupHeaderText(row);
            r.description = row.expanded ? QStringLiteral("펼침") : QStringLiteral("접힘");
            // A copy of the id, because the row itself may be replaced by the next layout before
            // the action runs.
            const QString id = row.id;
            r.press = [view, alive, id] {
                if (alive) view->toggleGroup(id);
            };
            r.buttons.append(railButton(row));
            break;
        }
        case Kind::segment: {
            r.name = span + QStringLiteral(" · ") + PrepareModel::durationText(row.range.length());
            QStringList texts;
            for (qsizetype k = 0; k < row.lines.size(); ++k) {
                const auto& line = row.lines[k];
                texts.append(lineText(line.line));
                const QString rowId = row.id;
                r.buttons.append({PrepareModel::clockText(line.line.start) + QStringLiteral(" ") + lineText(line.line),
                                  box(c.text, line.y, c.textWidth, line.height), QAccessible::Button, false, false,
                                  [view, alive, rowId, k] {
                                      if (!alive) return;
                                      // The action may run after a rebuild, so the row is found
                                      // again by id and the line's index is tested against the row
                                      // as it is now. If either is gone, nothing happens.
                                      const auto at = view->layout_.rowOfId(rowId);
                                      if (!at) return;
                                      const auto& fresh = view->layout_.rows()[*at];
                                      if (k < fresh.lines.size()) view->clickLine(fresh, fresh.lines[k]);
                                  }});
            }
            r.description = texts.join(u'\n');
            const QPointF at(c.wave + 1, row.y + 1);
            r.press = [view, alive, at] {
                if (alive) view->playAt(at);
            };
            r.buttons.append(railButton(row));
            break;
        }
        }
        out.append(r);
    }
    return out;
}

// The index counts within accessibleRows(), that is from the first row in view, not within the
// layout. With nothing in view there is no focus row.
std::optional<qsizetype> SegmentListView::accessibleFocusRow() const {
    // The first selected row in view, else the first row.
    const QList<PaintedRow> rows = accessibleRows();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].selected) return i;
    return rows.isEmpty() ? std::nullopt : std::optional<qsizetype>(0);
}

// --- painting ---

void SegmentListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    paintContent(p, verticalScrollBar()->value(), viewport()->height());
}

// Paints the stretch of content that starts at top. The order is the stacking order: gutter, rows,
// hairline, edge markers and, over them, the pinned header. The background is drawn before the
// translation, so its rounded corners stay put while the rows move.
void SegmentListView::paintContent(QPainter& p, double top, double height) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    Paint::fillRounded(p, QRectF(0, 0, viewport()->width(), height), 6, Paint::alpha(primary, 0.03));
    if (!model_) return;
    p.save();
    p.translate(0, -top);
    paintGutter(p, top, height);
    const auto [first, last] = layout_.visibleRows(top, top + height);
    for (qsizetype i = first; i <= last; ++i) paintRow(p, layout_.rows()[i], false);
    p.fillRect(QRectF(hairlineX, top, 1, height), Paint::alpha(primary, 0.08));
    paintMarkers(p, top, height);
    // The header of an expanded group scrolled above the top stays pinned there.
    if (pinned_) {
        if (const auto header = layout_.rowOfId(*pinned_)) {
            SegmentListLayout::Row copy = layout_.rows()[*header];
            // The lines move by as much as the row, 600 px for a header at 300 with top at 900.
            // This has to happen before copy.y is overwritten, since the shift is computed from
            // it.
            for (auto& l : copy.lines) l.y += top - copy.y;
            copy.y = top;
            const double w = viewport()->width();
            // The window colour comes first and covers the rows below; the faint shade alone would
            // let them show through.
            p.fillRect(QRectF(0, top, w, copy.height), palette().color(QPalette::Window));
            p.fillRect(QRectF(0, top, w, copy.height), Paint::alpha(primary, 0.03));
            paintRow(p, copy, true);
            p.fillRect(QRectF(0, top + copy.height - 1, w, 1), Paint::alpha(primary, 0.1));
        }
    }
    p.restore();
}

void SegmentListView::paintGutter(QPainter& p, double top, double height) {
    const QColor primary = palette().color(QPalette::WindowText);
    // A short list still gets a gutter that reaches the bottom of the view.
    const double content = std::max(layout_.contentHeight(), top + height);
    Paint::fillRounded(p, QRectF(SegmentListFrames::bandX, 0, SegmentListFrames::bandWidth, content), 4,
                       Paint::alpha(primary, 0.05));
    p.fillRect(QRectF(SegmentListFrames::dividerX, top, 1, height), Paint::alpha(primary, 0.12));

    const QFont tickFont = Paint::font(11, true);
    p.setFont(tickFont);
    p.setPen(listInk(this, RoleColor::Role::secondary));
    for (const auto& tick : frames_.gutterTicks(model_->geometry().bounds)) {
        // The label box reaches 7 px above and below its tick, so a tick just outside the view can
        // still have a visible label. The margin of 10 px covers that.
        if (tick.y < top - 10 || tick.y > top + height + 10) continue;
        const double markX = SegmentListFrames::tickX + SegmentListFrames::tickWidth - 6;
        p.fillRect(QRectF(markX, tick.y, 6, 1), Paint::alpha(primary, 0.35));
        p.drawText(QRectF(SegmentListFrames::tickX, tick.y - 7, SegmentListFrames::tickWidth - 6 - 3, 14),
                   Qt::AlignRight | Qt::AlignVCenter, shortClock(tick.time));
    }

    const TimeRange hull = model_->selection();
    // The event chosen for the hull of the selection is drawn with a stronger fill and border than
    // the others.
    const std::optional<MeetingEvent> primaryEvent = MeetingEventRule::primary(model_->events(), hull.lower, hull.upper);
    const QFont timeFont = Paint::monoFont();
    const QFont titleFont = Paint::font(13);
    for (const auto& bar : bars_) {
        const QRectF r(SegmentListFrames::bandX + bar.x, bar.minY, bar.width, bar.height);
        if (r.bottom() < top || r.top() > top + height) continue;
        const bool isPrimary = primaryEvent && primaryEvent->id == bar.event.id;
        const QColor color = Paint::eventColor(bar.event, palette());
        const QColor fill = Paint::alpha(color, isPrimary ? 0.28 : 0.12);
        Paint::fillRounded(p, r, 4, fill);
        // The event's texts read on its block as shown: the fill over the band over the
        // list's shade over the window.
        const QColor list = ColorContrast::over(Paint::alpha(primary, 0.03), palette().color(QPalette::Window));
        const QColor band = ColorContrast::over(Paint::alpha(primary, 0.05), list);
        const QColor shown = ColorContrast::over(fill, band);
        p.save();
        p.setPen(QPen(Paint::alpha(color, isPrimary ? 0.9 : 0.5), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        // A low or narrow bar can be smaller than its text, and the clip keeps the text from
        // running into its neighbours.
        p.setClipRect(r);
        const double pad = SegmentListFrames::barPadding;
        const QRectF inner = r.adjusted(pad, pad, -pad, -pad);
        const double timeLine = std::ceil(QFontMetricsF(timeFont).height());
        const double titleLine = QFontMetricsF(titleFont).lineSpacing();
        // The bar's height decides whether the time gets a row of its own and how many title lines
        // follow.
        const SegmentListFrames::BarText text = SegmentListFrames::barText(r.height(), timeLine, titleLine);
        double titleLeft = inner.left();
        if (text.timeRow) {
            Paint::calendarIcon(p, QRectF(inner.left(), inner.top() + (timeLine - 9) / 2, 9, 9), color);
            p.setFont(timeFont);
            p.setPen(RoleColor::on(RoleColor::Role::secondary, palette(), shown));
            p.drawText(QRectF(inner.left() + 12, inner.top(), inner.width() - 12, timeLine),
                       Qt::AlignLeft | Qt::AlignVCenter, shortClock(bar.event.start));
        } else {
            // Too short for the time above the title: the title alone, beside the glyph.
            Paint::calendarIcon(p, QRectF(inner.left(), r.top() + text.titleTop + (titleLine - 9) / 2, 9, 9), color);
            titleLeft += 12;
        }
        p.setPen(RoleColor::readable(primary, {shown}));
        // titleTop counts from the bar's own top, not from the padded inner box, hence r.top()
        // here while the sides come from inner.
        drawTitleLines(p, titleFont, QRectF(titleLeft, r.top() + text.titleTop, inner.right() - titleLeft, titleLine * text.titleLines),
                       bar.event.title, text.titleLines);
        p.restore();
    }
}

// The hover shade goes to the cell whose range equals hoverCell_. The range passed in must
// therefore be the one that railCellAt() finds for the same place.
void SegmentListView::paintCell(QPainter& p, TimeRange range, const QRectF& r) {
    Paint::railCell(p, r, SelectionRail::state(model_->selections(), range), hoverCell_ == range, palette());
}

void SegmentListView::paintEventStripe(QPainter& p, const std::optional<SpeechSegment>& segment, const QRectF& box) {
    if (!segment) return;
    if (const auto e = SegmentListFrames::coveringEvent(model_->events(), *segment))
        Paint::fillRounded(p, box, 1.5, Paint::alpha(Paint::eventColor(*e, palette()), 0.7));
}

// Time runs downwards in the box and loudness spreads from the middle line to both sides. Lanes
// lie over one another in a translucent colour, so places where several have sound come out
// darker.
void SegmentListView::paintWave(QPainter& p, TimeRange range, const QRectF& box) {
    const QColor primary = palette().color(QPalette::WindowText);
    const double w = box.width();
    p.fillRect(QRectF(box.left() + (w - 1) / 2, box.top(), 1, box.height()), Paint::alpha(primary, 0.12));
    const RowTimeMap map = frames_.timeMap(range, box);
    // The times mark steps of 2 px, and bar k is drawn at 2 * k. The two numbers have to stay
    // equal, or the bars drift away from the times they show.
    const QList<double> times = map.times(2, box.height());
    const QColor bar = Paint::alpha(primary, 0.4);
    const QStringList streams = model_->channels().streams();
    for (const PrepareModel::Lane& lane : model_->lanes()) {
        // Lanes whose stream is not among the chosen channels are left out.
        if (!streams.contains(lane.id)) continue;
        for (qsizetype k = 0; k + 1 < times.size(); ++k) {
            const std::optional<float> peak = lane.track.peak(times[k], times[k + 1]);
            if (!peak) continue;
            // The square root lifts quiet sound: in a box 40 px wide a peak of 0.25 gives a bar of
            // 20 px instead of 10. A peak of 0 still draws 1 px, while a step without a peak value
            // draws nothing.
            const double d = std::max(w * std::sqrt(double(*peak)), 1.0);
            p.fillRect(QRectF(box.left() + (w - d) / 2, box.top() + 2 * double(k), d, 1.5), bar);
        }
    }
    const PlaybackClock* clock = model_->playback();
    if (clock && clock->isPlaying() && clock->playhead() && range.contains(*clock->playhead()))
        if (const auto f = map.fraction(*clock->playhead()))
            p.fillRect(QRectF(box.left(), box.top() + *f * box.height(), w, 1.5), palette().color(QPalette::Highlight));
}

// Draws a segment's preview lines, the time on the left and the wrapped text beside it.
// lineExtent() repeats these insets and widths to tell where the text lies, so a change here
// belongs there too.
void SegmentListView::paintLines(QPainter& p, const SegmentListLayout::Row& row) {
    const auto& c = layout_.columns();
    const QFont mono = Paint::monoFont();
    const QFont body = Paint::bodyFont();
    const double labelWidth = std::ceil(QFontMetricsF(mono).horizontalAdvance(QStringLiteral("00:00:00")));
    for (const auto& line : row.lines) {
        // The line's start alone decides about the highlight: a selection that begins in the
        // middle of a line leaves it unmarked.
        if (SelectionSet::contains(model_->selections(), line.line.start))
            Paint::fillRounded(p, QRectF(c.text, line.y, c.textWidth, line.height), 3,
                               Paint::alpha(palette().color(QPalette::Highlight), 0.3));
        const double x = c.text + 3;
        p.setFont(mono);
        p.setPen(listInk(this, RoleColor::Role::secondary));
        p.drawText(QRectF(x, line.y + 1, labelWidth, line.height - 2), Qt::AlignLeft | Qt::AlignTop,
                   PrepareModel::clockText(line.line.start));
        const bool undeciphered = line.line.kind == PreviewLine::Kind::undeciphered;
        QFont f = body;
        f.setItalic(undeciphered);
        p.setFont(f);
        p.setPen(listInk(this, RoleColor::Role::secondary));
        p.drawText(QRectF(x + labelWidth + 5, line.y + 1, c.textWidth - 6 - labelWidth - 5, line.height - 2),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   lineText(line.line));
    }
    // A segment without preview lines shows the time at which its speech begins, so the row is not
    // left blank beside its wave.
    if (row.lines.isEmpty() && row.segment) {
        p.setFont(mono);
        p.setPen(listInk(this, RoleColor::Role::secondary));
        p.drawText(QRectF(c.text, row.y + 4, c.textWidth, row.height - 8), Qt::AlignLeft | Qt::AlignTop,
                   PrepareModel::clockText(row.segment->speech.lower));
    }
}

// Draws the block with its chevron and heading, then the group's first preview lines. Unlike in
// paintLines(), each line stays on one row and is elided, so the header's height does not depend
// on how long the texts are.
void SegmentListView::paintGroupHeader(QPainter& p, const SegmentListLayout::Row& row) {
    const auto& c = layout_.columns();
    const QColor primary = palette().color(QPalette::WindowText);
    const QRectF block(c.text, row.y + 2, c.textWidth, row.height - 4);
    Paint::fillRounded(p, block, 4, Paint::alpha(primary, 0.045));
    const QRectF chevron(block.left() + 6, block.top() + 5, SegmentListLayout::chevronSize, SegmentListLayout::chevronSize);
    p.save();
    p.setPen(QPen(primary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF m = chevron.center();
    if (row.expanded) p.drawPolyline(QPolygonF{{m.x() - 4, m.y() - 2}, {m.x(), m.y() + 2}, {m.x() + 4, m.y() - 2}});
    else p.drawPolyline(QPolygonF{{m.x() - 2, m.y() - 4}, {m.x() + 2, m.y()}, {m.x() - 2, m.y() + 4}});
    p.restore();
    p.setFont(Paint::font(12.5, true, QFont::DemiBold));
    p.setPen(primary);
    const QString header = groupHeaderText(row);
    // The 12 is made up of 6 px after the chevron and 6 px before the block's right edge.
    p.drawText(QRectF(chevron.right() + 6, chevron.top() - 1, block.right() - chevron.right() - 12, chevron.height() + 2),
               Qt::AlignLeft | Qt::AlignVCenter, header);
    if (row.lines.isEmpty()) return;

    // The first preview lines, in the secondary colour as it reads on the block (over the
    // window, or over a selected row's tint): a quieter text, never one faded below reading.
    const double left = block.left() + 6 + 20;
    // The row without lines has returned above, so last() has a line to give. The ellipsis for
    // further lines goes below this edge.
    const double stackBottom = row.lines.last().bottom();
    const QFont mono = Paint::monoFont();
    const QFont body = Paint::bodyFont();
    const double labelWidth = std::ceil(QFontMetricsF(mono).horizontalAdvance(QStringLiteral("00:00:00")));
    const QColor window = palette().color(QPalette::Window);
    const QColor blockFill = Paint::alpha(primary, 0.045);
    const QColor selected = ColorContrast::over(Paint::alpha(palette().color(QPalette::Highlight), 0.16), window);
    const QColor secondary =
        RoleColor::quieter(primary, {ColorContrast::over(blockFill, window), ColorContrast::over(blockFill, selected)});
    const QFontMetricsF bm(body);
    for (const auto& line : row.lines) {
        p.setPen(secondary);
        p.setFont(mono);
        p.drawText(QRectF(left + 3, line.y + 1, labelWidth, line.height - 2), Qt::AlignLeft | Qt::AlignVCenter,
                   PrepareModel::clockText(line.line.start));
        p.setFont(body);
        const QString t = lineText(line.line);
        const QRectF tr(left + 3 + labelWidth + 5, line.y + 1, block.right() - 6 - (left + 3 + labelWidth + 5) - 3,
                        line.height - 2);
        p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter, bm.elidedText(t, Qt::ElideRight, tr.width()));
    }
    if (row.morePreview) {
        p.setFont(body);
        p.setPen(listInk(this, RoleColor::Role::secondary));
        p.drawText(QRectF(left + 3, stackBottom + 1, 40, bm.height()), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("…"));
    }
}

// Paints one row at its own y, which for the pinned copy is the top of the view. sticky marks that
// copy and changes how its selection stripe is placed.
void SegmentListView::paintRow(QPainter& p, const SegmentListLayout::Row& row, bool sticky) {
    const auto& c = layout_.columns();
    const QColor accent = palette().color(QPalette::Highlight);
    const QRectF stripe(c.selection, row.y, SegmentListLayout::stripeWidth, row.height);
    const QRectF wave(c.wave, row.y, SegmentListLayout::waveWidth, row.height);
    const QRectF railBox(c.rail, row.y, SegmentListLayout::railWidth, row.height);
    // The selection cut to this row's time. Both helpers below fill from these pieces, and without
    // a selection in the row they are given an empty list.
    const QList<TimeRange> pieces = SelectionSet::clipped(model_->selections(), row.range);
    const auto aligned = [&] {
        for (const auto& [y, h] : frames_.alignedFill(pieces, row.range, stripe))
            Paint::fillRounded(p, QRectF(stripe.left(), stripe.top() + y, stripe.width(), h), 1.5, accent);
    };
    const auto proportional = [&](const QRectF& box, double radius, const QColor& color) {
        for (const auto& [y, h] : SegmentListFrames::partialFill(pieces, row.range, row.height))
            Paint::fillRounded(p, QRectF(box.left(), box.top() + y, box.width(), h), radius, color);
    };
    switch (row.kind) {
    case Kind::extendBack:
    case Kind::pendingHint:
    case Kind::empty: {
        const QString label = noticeText(row);
        // The same condition that gives the hint its warning sign in pendingHintText(), so sign
        // and colour go together.
        const bool failed = row.kind == Kind::pendingHint && transcriber_ && transcriber_->state().remedy();
        p.setPen(listInk(this, failed ? RoleColor::Role::warning : RoleColor::Role::secondary));
        p.setFont(row.kind == Kind::empty ? Paint::bodyFont() : Paint::calloutFont());
        const auto [x, width] = SegmentListLayout::noticeRoom(row.kind, viewport()->width());
        // The hint reads as the preview text it stands for: from the text column's left.
        const Qt::Alignment align = row.kind == Kind::pendingHint ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
        p.drawText(QRectF(x, row.y, width, row.height), align | Qt::TextWordWrap, label);
        break;
    }
    case Kind::slice:
        // The tint covers the row from the event column to 6 px past the right column edge, and
        // only over the selected part of its time.
        proportional(QRectF(c.event, row.y, c.right + 6 - c.event, row.height), 3, Paint::alpha(accent, 0.16));
        proportional(stripe, 1.5, accent);
        paintWave(p, row.range, wave);
        paintCell(p, row.range, railBox);
        break;
    case Kind::gap:
        p.setPen(listInk(this, RoleColor::Role::secondary));
        p.setFont(Paint::calloutFont());
        p.drawText(QRectF(c.selection, row.y, c.textWidth + 100, row.height), Qt::AlignVCenter | Qt::AlignLeft,
                   SegmentListItems::gapText(row.range));
        // A gap shows a cell only where the selection reaches into it; an untouched pause keeps
        // its label alone.
        if (SelectionSet::overlaps(model_->selections(), row.range)) paintCell(p, row.range, railBox);
        break;
    case Kind::segment:
        paintEventStripe(p, row.segment, QRectF(c.event, row.y, SegmentListLayout::stripeWidth, row.height));
        aligned();
        paintWave(p, row.range, wave);
        paintLines(p, row);
        // One segment row can hold several rail cells. y0 and y1 count from the row's top, which
        // is why row.y is added.
        for (const auto& piece : frames_.railPieces(row.range, railBox))
            paintCell(p, piece.range, QRectF(railBox.left(), row.y + piece.y0, railBox.width(), piece.y1 - piece.y0));
        break;
    case Kind::groupHeader: {
        // row.item is an index into items_, so the layout must have been made from the items held
        // now. rebuild() sees to that by calling relayout() right after replacing them.
        const auto& segments = items_[row.item].segments;
        paintEventStripe(p, segments.isEmpty() ? std::nullopt : std::optional(segments.first()),
                         QRectF(c.event, row.y, SegmentListLayout::stripeWidth, row.height));
        // The pinned copy lies over other rows' lines: its stripe goes by time alone.
        if (sticky) proportional(stripe, 1.5, accent);
        else aligned();
        // An open group shows its waves in the segment rows below, so its header leaves the column
        // free.
        if (!row.expanded) paintWave(p, row.range, wave);
        paintGroupHeader(p, row);
        paintCell(p, row.range, railBox);
        break;
    }
    }
}

// Marks the edges of the selection with a pill that carries the time and a thin line across the
// list. It runs after the rows so that the marks lie over them.
void SegmentListView::paintMarkers(QPainter& p, double top, double height) {
    const QColor accent = palette().color(QPalette::Highlight);
    const QFont f = Paint::font(11, true);
    const QFontMetricsF fm(f);
    p.setFont(f);
    for (const auto& marker : SegmentListFrames::edgeMarkers(model_->selections(), model_->speechSegments(),
                                                             model_->previewLinesBySegment())) {
        // A time that has no place in the list gives no y and is passed over. The 20 px keep a
        // pill that is only partly in view.
        const std::optional<double> y = frames_.listY(marker.time);
        if (!y || *y < top - 20 || *y > top + height + 20) continue;
        const QString text = PrepareModel::clockText(marker.time);
        const double pillWidth = fm.horizontalAdvance(text) + 8;
        const double pillHeight = fm.height() + 2;
        const double left = SegmentListLayout::padding + SegmentListLayout::gutter;
        const QRectF pill(left, *y - pillHeight / 2, pillWidth, pillHeight);
        // The white time reads on the pill.
        Paint::fillRounded(p, pill, pillHeight / 2, RoleColor::fillUnder(accent));
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
        // The line starts 4 px after the pill and ends at the right padding. With a viewport of
        // 688, a padding of 8 and a pill ending at 200 it is 476 px long; in a very narrow view it
        // shrinks to 0.
        p.fillRect(QRectF(pill.right() + 4, *y, std::max(0.0, viewport()->width() - SegmentListLayout::padding - pill.right() - 4), 1),
                   Paint::alpha(accent, 0.5));
    }
}

} // namespace vt
