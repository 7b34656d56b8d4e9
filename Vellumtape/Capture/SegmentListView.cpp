/*
 * Shows a PrepareModel's time range as a scrolling list and turns clicks into playback, group
 * folding or loading of older audio. Model changes run rebuild(), which derives items_, lays them
 * out in layout_ and tries the first scroll to the selection. Scrollbar movement goes through
 * offsetChanged(), which updates scroll_ and the pinned group header. Painting and hit testing
 * both read layout_, whose rows are in content coordinates, so the scroll offset is applied on the
 * way in and out. Scrolls made by the view itself go through scrollOwn(), which stamps them with
 * the time.
 */
#include "Capture/SegmentListView.h"

#include "Capture/PrepareModel.h"
#include "Capture/SelectionSet.h"
#include "Playback/PlaybackClock.h"
#include "Playback/PreviewPlayer.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QDateTime>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace vt {

namespace {

constexpr double hairlineX = 222;
// Shared by the first scroll to the selection and the scroll that follows folding a group.
constexpr double initialScrollDelayMs = 50;

QFont monoFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(12.5);
    return f;
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, c);
}

} // namespace

SegmentListView::SegmentListView(PrepareModel* model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumHeight(320);
    const QFontMetricsF body(font());
    const QFontMetricsF mono(monoFont());
    SegmentListLayout::Metrics m;
    // Heights are rounded up so a row is not shorter than its text: a line height of 16.3 becomes
    // 17.
    m.bodyLineHeight = std::ceil(body.height());
    m.monoLineHeight = std::ceil(mono.height());
    m.calloutLineHeight = m.bodyLineHeight;
    m.timeLabelWidth = std::ceil(mono.horizontalAdvance(QStringLiteral("00:00:00")));
    const QFont f = font();
    // Gives the layout the wrapped height of a text at a given width. The 1e6 leaves the height
    // practically unbounded, so only the width forces line breaks. The font is captured by value,
    // so the function does not reach back into the view.
    m.textHeight = [f](const QString& text, double width) {
        const QFontMetricsF fm(f);
        return std::ceil(fm.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height());
    };
    layout_ = SegmentListLayout(m);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SegmentListView::offsetChanged);
    if (model) {
        // Rows that change above the visible top keep the row at the top where it was.
        for (auto signal : {&PrepareModel::derivedChanged, &PrepareModel::previewChanged, &PrepareModel::geometryChanged,
                            &PrepareModel::stateChanged})
            connect(model, signal, this, [this] {
                // Taken before rebuild(), while layout_ still describes what is on screen. Until
                // the first scroll has been decided there is no anchor, and scrollToSelection() is
                // left to choose the position.
                const std::optional<SegmentListScroll::Anchor> anchor =
                    didInitialScroll_ ? SegmentListScroll::keepViewAnchor(layout_, scroll_.scrollOffset,
                                                                          viewport()->height())
                                      : std::nullopt;
                rebuild();
                // The row is found again by id because its index can shift: if three rows are
                // added above, row 12 becomes row 15. If the id no longer exists, the scrollbar
                // keeps the value that relayout() left.
                if (anchor)
                    if (const auto row = layout_.rowOfId(anchor->id))
                        scrollOwn(layout_.offsetAnchoring(*row, anchor->fraction, viewport()->height()));
            });
        connect(model, &PrepareModel::selectionsChanged, viewport(), qOverload<>(&QWidget::update));
        if (model->playback()) {
            connect(model->playback(), &PlaybackClock::playheadChanged, viewport(), qOverload<>(&QWidget::update));
            connect(model->playback(), &PlaybackClock::isPlayingChanged, viewport(), qOverload<>(&QWidget::update));
        }
    }
    rebuild();
}

// Order matters here: relayout() needs the new items_, and scrollToSelection() needs both the
// items and their new rows.
void SegmentListView::rebuild() {
    if (!model_) return;
    items_ = SegmentListItems::items(model_->geometry().bounds, model_->recordedSpans(), model_->speechSegments(),
                                     model_->previewLinesBySegment());
    relayout();
    scrollToSelection();
}

void SegmentListView::relayout() {
    if (!model_) return;
    const std::optional<double> earliest = model_->earliestArchived();
    // The row for older audio shows while a load is running, or when the archive starts more than
    // 1 before the bounds. With bounds starting at 1000, an archive start of 998.5 shows it and
    // 999.5 does not. An upload gets it only while extendingBack() is true.
    const bool extendBack = model_->extendingBack() ||
                            (!model_->source().isUpload() && earliest &&
                             *earliest < model_->geometry().bounds.lower - 1);
    layout_.update({items_, model_->previewLinesBySegment(), expandedGroups_, extendBack,
                    model_->selectedPendingCount(), double(viewport()->width())});
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content 1250.4 high in a viewport of 400 gives a maximum of 1251 - 400 = 851; content that
    // fits gives 0. layout_ must already be updated, because setRange() can clamp the current
    // value and so call offsetChanged() at once, which reads it.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(layout_.contentHeight())) - viewport()->height()));
    viewport()->update();
}

// Runs after each rebuild until it succeeds once. It waits for both speech segments and preview
// lines, since scrolling earlier would aim at rows that still change as those arrive.
void SegmentListView::scrollToSelection() {
    if (didInitialScroll_ || !model_ || items_.isEmpty() || model_->speechSegments().isEmpty() ||
        model_->previewLines().isEmpty())
        return;
    const std::optional<QString> target =
        SegmentListLayout::initialScrollTarget(items_, model_->selections(), model_->selection().lower);
    if (!target) return;
    // Set only once a target exists, so a rebuild without one leaves the first scroll open for the
    // next. From here on, rebuilds keep the view anchored instead.
    didInitialScroll_ = true;
    // Keeps the id and not the row index, because the rows may be rebuilt during the delay. A
    // scroll by the user in the meantime wins. With this as the timer's context, the call is
    // dropped if the view is destroyed first.
    QTimer::singleShot(int(initialScrollDelayMs), this, [this, id = *target] {
        if (scroll_.userScrolled) return;
        if (const auto row = layout_.rowOfId(id)) scrollOwn(layout_.offsetCentring(*row, viewport()->height()));
    });
}

// Wall clock time in seconds. scrollOwn() and offsetChanged() both use it, so their times can be
// compared.
double SegmentListView::now() const { return double(QDateTime::currentMSecsSinceEpoch()) / 1000; }

void SegmentListView::scrollOwn(double offset) {
    // Stamped before setValue(), which emits valueChanged synchronously: offsetChanged() then
    // already sees the fresh time when it hands scroll_ to takeOffset(). With the two lines
    // swapped it would see the stamp of an earlier scroll.
    scroll_.lastProgrammaticScroll = now();
    verticalScrollBar()->setValue(int(std::lround(offset)));
}

void SegmentListView::offsetChanged(int value) {
    // Comes first because shouldExtendBack() below reads the scroll_ state updated here.
    SegmentListScroll::takeOffset(scroll_, value, now());
    pinned_ = SegmentListScroll::pinnedGroup(layout_, expandedGroups_, value);
    if (model_ && SegmentListScroll::shouldExtendBack(scroll_, value, !model_->source().isUpload(),
                                                      model_->earliestArchived(), model_->geometry().bounds.lower,
                                                      model_->extendingBack()))
        model_->extendBack();
    viewport()->update();
}

void SegmentListView::toggleGroup(const QString& id) {
    const auto row = layout_.rowOfId(id);
    const bool wasExpanded = expandedGroups_.contains(id);
    const double headerTop = row ? layout_.rows()[*row].y : 0;
    if (wasExpanded) expandedGroups_.remove(id);
    else expandedGroups_.insert(id);
    relayout();
    // Worked out again here because relayout() reaches offsetChanged() only if the scrollbar value
    // had to be clamped; otherwise pinned_ would still reflect the old set of expanded groups.
    pinned_ = SegmentListScroll::pinnedGroup(layout_, expandedGroups_, verticalScrollBar()->value());
    // Collapsing a group whose header scrolled away brings the folded row to the top.
    if (wasExpanded && headerTop < verticalScrollBar()->value())
        QTimer::singleShot(int(initialScrollDelayMs), this, [this, id] {
            if (const auto r = layout_.rowOfId(id)) scrollOwn(layout_.rows()[*r].y);
        });
}

// A new width can change how text wraps and so the row heights, but not the items, so relayout()
// is enough.
void SegmentListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// A click on the line being played stops it; any other click plays from the start of the clicked
// line. Clearing the playhead means no line counts as current after a stop. The caller has already
// checked model_.
void SegmentListView::clickLine(const SegmentListLayout::Row& row, const SegmentListLayout::LineBox& line) {
    PlaybackClock* clock = model_->playback();
    if (clock && clock->isPlaying() && clock->playhead() && line.span.contains(*clock->playhead())) {
        if (model_->player()) model_->player()->stop();
        clock->setIsPlaying(false);
        clock->setPlayhead(std::nullopt);
        return;
    }
    model_->playFrom(line.line.start, row.segment ? std::optional(row.segment->range) : std::nullopt);
}

void SegmentListView::mouseReleaseEvent(QMouseEvent* event) {
    if (!model_ || event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    // The pinned header is painted over the rows at the viewport's top, so it is tested first and
    // in viewport coordinates. With a header 30 high, a click at y 12 toggles its group, whatever
    // row lies beneath.
    if (pinned_) {
        if (const auto header = layout_.rowOfId(*pinned_); header && event->position().y() < layout_.rows()[*header].height) {
            toggleGroup(*pinned_);
            return;
        }
    }
    // From here on positions are in content coordinates: a click at y 40 with the list scrolled by
    // 500 looks for y 540.
    const QPointF p(event->position().x(), event->position().y() + verticalScrollBar()->value());
    // Lines lie inside rows, so they are tried before the row as a whole; the switch below handles
    // clicks that miss them.
    if (const auto hit = layout_.lineAt(p.x(), p.y())) {
        const auto& row = layout_.rows()[hit->first];
        clickLine(row, row.lines[hit->second]);
        return;
    }
    const auto index = layout_.rowAt(p.y());
    if (!index) return;
    const SegmentListLayout::Row& row = layout_.rows()[*index];
    switch (row.kind) {
    case SegmentListLayout::RowKind::extendBack:
        model_->extendBack();
        break;
    case SegmentListLayout::RowKind::groupHeader:
        toggleGroup(row.id);
        break;
    case SegmentListLayout::RowKind::segment:
        model_->playFrom(row.range.lower, std::nullopt);
        break;
    case SegmentListLayout::RowKind::slice: {
        // The height within the slice picks the time. For a row at y 600, 80 high and covering
        // 1000 to 1060, a click at 620 gives f = 0.25 and plays from 1015. The floor of 1 avoids
        // dividing by a zero height.
        const double f = std::clamp((p.y() - row.y) / std::max(row.height, 1.0), 0.0, 1.0);
        model_->playFrom(row.range.lower + f * row.range.length(), std::nullopt);
        break;
    }
    // Gaps, the pending hint and the empty notice do not react to clicks.
    default:
        break;
    }
}

void SegmentListView::paintSelection(QPainter& p, const SegmentListLayout::Row& row, double x, double width,
                                     double radius, double opacity) {
    // Maps time to height within the row. For a row covering 100 to 160 and 120 high, a selection
    // of 115 to 130 is drawn 30 below the row's top and 30 high. The floor of 0.001 avoids
    // dividing by an empty range, and the minimum height of 2 keeps very short selections visible.
    const double span = std::max(row.range.length(), 0.001);
    for (const TimeRange& piece : SelectionSet::clipped(model_->selections(), row.range)) {
        const double top = (piece.lower - row.range.lower) / span * row.height;
        const double h = std::max((piece.upper - row.range.lower) / span * row.height - top, 2.0);
        fillRounded(p, QRectF(x, row.y + top, width, h), radius, withAlpha(palette().color(QPalette::Highlight), opacity));
    }
}

void SegmentListView::paintRow(QPainter& p, const SegmentListLayout::Row& row) {
    using Kind = SegmentListLayout::RowKind;
    const auto& c = layout_.columns();
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = withAlpha(text, 0.62);
    const QColor tertiary = withAlpha(text, 0.38);
    const QFont mono = monoFont();
    const auto waveLine = [&] {
        p.fillRect(QRectF(c.wave + (SegmentListLayout::waveWidth - 1) / 2, row.y, 1, row.height), withAlpha(text, 0.12));
    };
    switch (row.kind) {
    case Kind::extendBack:
    case Kind::pendingHint:
    case Kind::empty: {
        QString label;
        if (row.kind == Kind::extendBack)
            label = model_->extendingBack() ? QStringLiteral("이전 녹음을 읽는 중…") : QStringLiteral("↑ 더 이전 녹음 보기");
        else if (row.kind == Kind::pendingHint)
            label = QStringLiteral("전사 남은 청크 ") + QString::number(model_->selectedPendingCount()) + QStringLiteral("개");
        else
            label = model_->loadingLevels() ? QStringLiteral("소리 구간을 찾는 중…")
                                            : QStringLiteral("이 구간에서 말소리를 찾지 못했습니다.");
        p.setPen(secondary);
        p.setFont(font());
        p.drawText(QRectF(SegmentListLayout::padding, row.y, viewport()->width() - 2 * SegmentListLayout::padding,
                          row.height),
                   Qt::AlignCenter, label);
        break;
    }
    case Kind::slice:
        // A selected slice gets a faint wash from the event column to the right edge, plus a solid
        // stripe in the selection column.
        paintSelection(p, row, c.event, c.right - c.event, 3, 0.16);
        paintSelection(p, row, c.selection, SegmentListLayout::stripeWidth, 1.5, 1);
        waveLine();
        break;
    case Kind::gap:
        p.setPen(tertiary);
        p.setFont(font());
        p.drawText(QRectF(c.event + SegmentListLayout::stripeWidth + 8, row.y, c.textWidth + 100, row.height),
                   Qt::AlignVCenter | Qt::AlignLeft, SegmentListItems::gapText(row.range));
        break;
    case Kind::segment: {
        paintSelection(p, row, c.selection, SegmentListLayout::stripeWidth, 1.5, 1);
        waveLine();
        const double labelRight = c.text + 3; // inside the line row's padding
        for (const auto& line : row.lines) {
            // Only the line's start decides: a line that starts inside a selection is highlighted
            // whole, even if the selection ends partway through it.
            if (SelectionSet::contains(model_->selections(), line.line.start))
                fillRounded(p, QRectF(c.text, line.y, c.textWidth, line.height), 3,
                            withAlpha(palette().color(QPalette::Highlight), 0.3));
            p.setFont(mono);
            p.setPen(secondary);
            const QFontMetricsF mm(mono);
            const double labelWidth = std::ceil(mm.horizontalAdvance(QStringLiteral("00:00:00")));
            p.drawText(QRectF(labelRight, line.y + 1, labelWidth, line.height - 2), Qt::AlignLeft | Qt::AlignTop,
                       PrepareModel::clockText(line.line.start));
            QFont f = font();
            const bool undeciphered = line.line.kind == PreviewLine::Kind::undeciphered;
            f.setItalic(undeciphered);
            p.setFont(f);
            p.setPen(undeciphered ? tertiary : secondary);
            // The 11 is made of 3 before the label, 5 after it and 3 at the right. With a text
            // width of 400 and a label of 62, the text starts at 70, is 327 wide and ends at 397.
            p.drawText(QRectF(labelRight + labelWidth + 5, line.y + 1, c.textWidth - labelWidth - 11, line.height - 2),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       undeciphered ? QStringLiteral("(발화가 있었으나 모델이 인식 못함)") : line.line.text);
        }
        // A segment without preview lines still shows when its speech starts, so the row is not
        // blank.
        if (row.lines.isEmpty() && row.segment) {
            p.setFont(mono);
            p.setPen(tertiary);
            p.drawText(QRectF(c.text, row.y + 4, c.textWidth, row.height - 8), Qt::AlignLeft | Qt::AlignTop,
                       PrepareModel::clockText(row.segment->speech.lower));
        }
        break;
    }
    case Kind::groupHeader: {
        paintSelection(p, row, c.selection, SegmentListLayout::stripeWidth, 1.5, 1);
        if (!row.expanded) waveLine();
        const QRectF block(c.text, row.y + 2, c.textWidth, row.height - 4);
        fillRounded(p, block, 4, withAlpha(text, 0.045));
        QFont bold = mono;
        bold.setWeight(QFont::DemiBold);
        p.setFont(bold);
        p.setPen(text);
        const QString header = PrepareModel::clockText(row.range.lower) + QStringLiteral("–") +
                               PrepareModel::clockText(row.range.upper) + QStringLiteral(" · ") +
                               PrepareModel::durationText(row.range.length()) + QStringLiteral(" · 문장 ") +
                               QString::number(row.lineCount) + QStringLiteral("줄");
        const QRectF headerLine(block.x() + 6, block.y() + 5, block.width() - 12, SegmentListLayout::chevronSize);
        p.drawText(headerLine, Qt::AlignLeft | Qt::AlignVCenter, row.expanded ? QStringLiteral("⌄") : QStringLiteral("›"));
        p.drawText(headerLine.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, header);
        // With four lines the opacities are 1.0, 0.7, 0.4 and 0.1. A single line stays at 1, which
        // also avoids dividing by zero.
        for (qsizetype k = 0; k < row.lines.size(); ++k) {
            const auto& line = row.lines[k];
            // The preview fades towards its bottom.
            const double fade = row.lines.size() > 1 ? 1.0 - 0.9 * double(k) / double(row.lines.size() - 1) : 1.0;
            p.setOpacity(fade);
            p.setFont(mono);
            p.setPen(secondary);
            p.drawText(QRectF(block.x() + 6 + 20 + 3, line.y + 1, 80, line.height - 2), Qt::AlignLeft | Qt::AlignTop,
                       PrepareModel::clockText(line.line.start));
            p.setFont(font());
            const QString t = line.line.kind == PreviewLine::Kind::undeciphered
                                  ? QStringLiteral("(발화가 있었으나 모델이 인식 못함)")
                                  : line.line.text;
            const QRectF tr(block.x() + 6 + 20 + 3 + 80, line.y + 1, block.width() - 6 - 20 - 6 - 80 - 12,
                            line.height - 2);
            // Preview lines are cut with an ellipsis to fit one line, unlike the wrapped lines of
            // a segment row.
            p.drawText(tr, Qt::AlignLeft | Qt::AlignTop, QFontMetricsF(font()).elidedText(t, Qt::ElideRight, tr.width()));
            // Opacity belongs to the painter, so without this reset the ellipsis below and the
            // rows painted next would be faded too.
            p.setOpacity(1);
        }
        // Relies on the layout setting morePreview only when lines is not empty, since last()
        // needs an element.
        if (row.morePreview) {
            p.setPen(tertiary);
            p.drawText(QRectF(block.x() + 6 + 20 + 3, row.lines.last().bottom() + 1, 40, 20), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("…"));
        }
        break;
    }
    }
}

void SegmentListView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const double top = verticalScrollBar()->value();
    const double height = viewport()->height();
    fillRounded(p, QRectF(viewport()->rect()), 6, withAlpha(palette().color(QPalette::WindowText), 0.03));
    if (!model_) return;
    // The background above is drawn in viewport coordinates; after this shift everything uses
    // content coordinates, so the hairline and pinned header start at top and not at 0.
    p.translate(0, -top);
    const auto [first, last] = layout_.visibleRows(top, top + height);
    // The last index is inclusive.
    for (qsizetype i = first; i <= last; ++i) paintRow(p, layout_.rows()[i]);
    p.fillRect(QRectF(hairlineX, top, 1, height), withAlpha(palette().color(QPalette::WindowText), 0.08));
    // The header of an expanded group scrolled above the top stays pinned there.
    if (pinned_) {
        if (const auto header = layout_.rowOfId(*pinned_)) {
            // A copy is moved, so the row in layout_ keeps its real position for hit testing and
            // scrolling. It is painted after the rows, over an opaque fill, because the header's
            // own background is almost transparent and the rows would show through.
            SegmentListLayout::Row copy = layout_.rows()[*header];
            copy.y = top;
            p.fillRect(QRectF(0, top, viewport()->width(), copy.height), palette().color(QPalette::Window));
            paintRow(p, copy);
            p.fillRect(QRectF(0, top + copy.height - 1, viewport()->width(), 1),
                       withAlpha(palette().color(QPalette::WindowText), 0.1));
        }
    }
}

} // namespace vt
