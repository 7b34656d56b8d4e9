/*
 * Draws a transcript as one painted, scrollable list of utterances and of gap rows standing for
 * excluded lines, without a widget per row. The layout object holds the positions; relayout()
 * feeds it the model's data and the width, and painting, hit testing and accessibility all read
 * the result. Row heights start as estimates and are corrected as rows scroll into view, so the
 * scroll bar is moved through scrollOwn() to keep those corrections from triggering another pass.
 * Mouse input changes the model or the shared view state, and changedState() then repaints and
 * announces it. While the list is hidden its layout is marked stale and left alone until it shows.
 */
#include "Vellumtape/Viewer/TranscriptListView.h"

#include "VellumtapeCore/Session/RowSelection.h"
#include "Vellumtape/Viewer/SpeakerPalette.h"
#include "Vellumtape/Widgets/ColorContrast.h"
#include "Vellumtape/Widgets/RoleColor.h"
#include "Vellumtape/Widgets/SecondaryText.h"
#include "Vellumtape/Widgets/SlimScrollBarStyle.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <limits>

namespace vt {

namespace {

const QColor accent(0x00, 0x7A, 0xFF);
// Joins a speaker's name and hint into one layout key: labelKey() writes it and the width callback
// in the constructor splits it again. A control character is unlikely to occur in a displayed
// name.
constexpr QChar keySeparator(u'\x01');

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

} // namespace

TranscriptListView::TranscriptListView(SessionModel* model, TranscriptViewState* state, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), state_(state) {
    // The fonts must be ready before the metrics below, which measure with them. The name and
    // caption fonts are copies of the text font, so its size has to be set first.
    textFont_ = font();
    textFont_.setPointSizeF(11);
    nameFont_ = textFont_;
    nameFont_.setWeight(QFont::DemiBold);
    captionFont_ = textFont_;
    captionFont_.setPointSizeF(9);
    monoFont_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monoFont_.setPointSizeF(9);
    texts_.setFont(textFont_);

    TranscriptListLayout::Metrics metrics;
    // The callbacks capture this and are kept by the layout, which is itself a member of the view.
    metrics.textHeight = [this](const QString& text, double width) { return measureText(textFont_, text, width); };
    metrics.labelWidth = [this](const QString& key) {
        // Without a separator the index is -1, and QString::left() with a negative count returns
        // the whole string, so the name is then the entire key.
        const qsizetype cut = key.indexOf(keySeparator);
        const QString name = key.left(cut);
        const QString hint = cut < 0 ? QString() : key.mid(cut + 1);
        double w = QFontMetricsF(nameFont_).horizontalAdvance(name);
        // The 3 px are the gap paintEvent() leaves between name and hint; the two must stay equal
        // or the hint outgrows its column.
        if (!hint.isEmpty()) w += 3 + QFontMetricsF(captionFont_).horizontalAdvance(hint);
        return std::ceil(w);
    };
    // A row not measured yet is estimated from its characters' widths: a wide (Hangul, CJK)
    // character as one of the text font's wide glyphs, any other as an average one.
    const QFontMetricsF textMetrics(textFont_);
    // One sample glyph stands for all wide ones, so estimating a row takes a sum over its
    // characters instead of a text layout.
    const double wide = textMetrics.horizontalAdvance(QChar(u'가'));
    const double narrow = textMetrics.averageCharWidth();
    metrics.textAdvance = [wide, narrow](const QString& text) {
        double w = 0;
        // Walks UTF-16 units: a character outside the basic plane arrives as two surrogates, which
        // lie in none of the ranges and count as two narrow ones.
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            const bool isWide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                                (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60);
            w += isWide ? wide : narrow;
        }
        return w;
    };
    metrics.lineHeight = std::ceil(textMetrics.lineSpacing());
    metrics.labelHeight = std::ceil(QFontMetricsF(nameFont_).height());
    // The caption's height plus 10 px, 5 of them above the text, where paintEvent() places its
    // baseline.
    metrics.gapRowHeight = std::ceil(QFontMetricsF(captionFont_).height()) + 10;
    layout_ = TranscriptListLayout(metrics);

    // Without tracking, move events arrive only while a button is held, which is all that drag
    // selection needs.
    viewport()->setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(20);
    SlimScrollBarStyle::apply(verticalScrollBar());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PaintedList::installAccessibility();
}

// The draft's guess is shown just for a speaker the model has no name for, in brackets with a
// question mark after the displayed name.
TranscriptListView::Label TranscriptListView::labelOf(const QString& speakerId) const {
    Label label{model_->displayName(speakerId), {}};
    if (!model_->hasName(speakerId))
        if (const SpeakerDraft* draft = model_->draftPhase().readyDraft())
            if (const auto name = draft->name(speakerId)) label.hint = QStringLiteral("(") + *name + QStringLiteral("?)");
    return label;
}

// The key determines the width of the label column, so every caller of columns() has to build it
// the same way for drawing and hit areas to agree.
QString TranscriptListView::labelKey(const QString& speakerId) const {
    const Label l = labelOf(speakerId);
    return l.hint.isEmpty() ? l.name : l.name + keySeparator + l.hint;
}

// Returns the height together with the range of widths over which the same line breaks hold, so
// the result stays valid for other widths inside that range.
TranscriptListLayout::TextHeight TranscriptListView::measureText(const QFont& font, const QString& text, double width) {
    // Texts the painter lays out itself are measured as it measures them, for this width only.
    if (TextLayoutCache::handedToPainter(text))
        return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 1e7), Qt::TextWordWrap, text).height();

    // Lines stacked as the painter stacks them, as the list draws them.
    const TextLayoutCache::Wrapped wrapped = TextLayoutCache::wrap(font, text, width);
    // A reference into the wrapped result, which must therefore live until the line loop is done.
    const QTextLayout& layout = *wrapped.layout;
    const double height = wrapped.size.height();
    const double widest = wrapped.size.width();

    // The lines break the same while each still fits and none can take the first word of the
    // next. A glyph's overhang or kerning across a break moves those limits a little: a
    // margin keeps the range inside them.
    constexpr double margin = 2;
    // The narrowest width that still holds the widest line: with a width of 300 and a widest line
    // of 280 this is 282. A widest line of 299 is capped at the measured 300.
    double lower = std::min(width, widest + margin);
    // Text on a single line has no next word to pull up, so the loop doesn't run and the range
    // stays open upwards.
    double upper = std::numeric_limits<double>::infinity();
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    for (int i = 0; i + 1 < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QTextLine next = layout.lineAt(i + 1);
        const int start = next.textStart();
        const int nextEnd = start + next.textLength();
        // Finds the end of the next line's first word. The break position includes the spaces
        // after the word, which are trimmed off because they needn't fit on the line above.
        breaks.setPosition(start);
        int end = breaks.toNextBoundary();
        // No further break, or one beyond the next line as when a long word is split, limits the
        // word to what that line holds.
        if (end < 0 || end > nextEnd) end = nextEnd;
        while (end > start && text.at(end - 1).isSpace()) --end;
        // The line as wide as it is with its trailing spaces, and the next line's first word.
        const double spaces = line.cursorToX(start) - line.naturalTextWidth();
        const double word = next.cursorToX(end) - next.cursorToX(start);
        // The narrowest limit over all line breaks counts. A line of 250 with 4 of spaces,
        // followed by a word of 60, allows up to 312 after the margin.
        upper = std::min(upper, line.naturalTextWidth() + std::max(0.0, spaces) + word - margin);
    }
    // Here the breaks fall inside a word and shift with the slightest change of width, so the
    // result holds for this exact width.
    if (widest > width) lower = upper = width; // a word wider than the line
    // The margin can push the upper limit below the width just measured, for which the height is
    // certainly right, so that width is the least it may be.
    return {height, lower, std::max(upper, width)};
}

// Guards the ways into editing: extending with Shift, drag selection and the delete entry of the
// context menu.
bool TranscriptListView::canEdit() const {
    return model_ && model_->phase().is(SessionModel::Phase::ready) && !model_->utterances().isEmpty();
}

void TranscriptListView::relayout() {
    if (!model_) return;
    // A hidden list has no width of its own yet: it is laid out once it shows.
    if (!isVisible()) {
        // showEvent() catches up on this. Until then scrolling, revealing and the accessible rows
        // check the flag rather than use outdated positions.
        stale_ = true;
        return;
    }
    stale_ = false;
    // The current scroll position goes in and the position to scroll to comes out, since changed
    // heights above the view would otherwise shift what the reader sees.
    const double offset = layout_.update(
        model_->utterances(), model_->excluded(), [this](const QString& id) { return labelKey(id); },
        viewport()->width(), state_->selecting, topInset(),
        TranscriptListLayout::Viewport{double(verticalScrollBar()->value()), double(viewport()->height())});
    scrollOwn(offset);
    viewport()->update();
    PaintedList::rowsChanged(this);
}

void TranscriptListView::scrollOwn(double offset) {
    // The range follows the estimated heights; the offset is the layout's, so no second
    // measuring pass runs for it.
    const bool was = adjusting_;
    adjusting_ = true;
    // The range has to grow before the value is set, because a scroll bar clamps its value: 800
    // would end up as 500 in a range that still ends there. Narrowing the range can move the value
    // as well, so this too runs under the guard.
    updateScrollBar();
    verticalScrollBar()->setValue(int(std::lround(offset)));
    adjusting_ = was;
}

void TranscriptListView::updateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content 1240.3 high in a viewport of 600 gives a maximum of 641; content that fits gives 0.
    bar->setRange(0, std::max(0, int(std::ceil(layout_.contentHeight())) - viewport()->height()));
}

void TranscriptListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void TranscriptListView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (stale_) relayout();
}

void TranscriptListView::scrollContentsBy(int, int) {
    // The contents are repainted rather than shifted, as nothing in the viewport is a child widget
    // that could move along.
    viewport()->update();
    // While the layout's own offset is set, whoever set it tells assistive technology.
    if (adjusting_) return;
    // Rows scrolled into view are measured before they are painted; the entry at the top
    // keeps its place while estimates above it are corrected.
    if (!stale_) {
        QScrollBar* bar = verticalScrollBar();
        const double offset = layout_.measureAround({double(bar->value()), double(viewport()->height())});
        // Compared as whole pixels, so a sub-pixel correction causes no further scrolling. The
        // maximum is checked too, because measured heights can change the total length while the
        // offset stays.
        if (int(std::lround(offset)) != bar->value() ||
            std::max(0, int(std::ceil(layout_.contentHeight())) - viewport()->height()) != bar->maximum())
            scrollOwn(offset);
    }
    // Comes after the correction, so assistive technology reads the final positions.
    PaintedList::rowsChanged(this);
}

void TranscriptListView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    PaintedList::focusMoved(this);
}

// Viewport to content coordinates: with the bar at 400, a click at y 30 lands at 430. The layout's
// lookups work in content coordinates, the rectangles below in viewport ones.
double TranscriptListView::contentY(int viewportY) const { return viewportY + verticalScrollBar()->value(); }

QRect TranscriptListView::itemRect(qsizetype index) const {
    const auto& item = layout_.items().at(index);
    // Aligning rounds outwards, so fractional rows leave no gap between them: y 100.4 with a
    // height of 24.2 becomes rows 100 to 124.
    return QRectF(0, item.y - verticalScrollBar()->value(), viewport()->width(), item.height).toAlignedRect();
}

// Valid for utterance items; gap rows have to be sorted out by the caller, as item.row is used to
// look up the utterance.
QRect TranscriptListView::labelRect(qsizetype index) const {
    const auto& item = layout_.items().at(index);
    const Utterance& u = model_->utterances().at(item.row);
    const auto c = layout_.columns(labelKey(u.speakerId));
    return QRectF(c.label, item.y - verticalScrollBar()->value() + 4, c.labelWidth, item.height - 8).toAlignedRect();
}

QRect TranscriptListView::textRect(qsizetype index) const {
    const auto& item = layout_.items().at(index);
    const Utterance& u = model_->utterances().at(item.row);
    const auto c = layout_.columns(labelKey(u.speakerId));
    // A short text counts as far as its single line reaches, which leaves the rest of the column
    // free for a bubble; a text that wraps takes the full column.
    const double used = std::min(c.textWidth, QFontMetricsF(textFont_).horizontalAdvance(u.text) + 2);
    return QRectF(c.text, item.y - verticalScrollBar()->value() + 4, used, item.height - 8).toAlignedRect();
}

QList<QRect> TranscriptListView::readableRects() const {
    QList<QRect> out;
    if (!model_) return out;
    const int offset = verticalScrollBar()->value();
    const auto [first, last] = layout_.visibleItems(offset, offset + viewport()->height());
    for (qsizetype k = first; k < last; ++k) {
        const auto& item = layout_.items()[k];
        // A gap row counts as a whole, since its text starts at the left and its restore button
        // sits at the right.
        if (item.kind != TranscriptListLayout::Item::utterance) {
            out.append(itemRect(k));
            continue;
        }
        out.append(contentRect(k));
    }
    return out;
}

QRect TranscriptListView::contentRect(qsizetype index) const {
    const auto& item = layout_.items().at(index);
    const auto c = layout_.columns(labelKey(model_->utterances().at(item.row).speakerId));
    const QRect text = textRect(index);
    // Runs from the time column to the end of the text and leaves out the checkbox.
    return QRect(QPoint(int(c.time), text.top()), QPoint(text.right(), text.bottom()));
}

QRect TranscriptListView::checkboxRect(qsizetype index) const {
    const auto& item = layout_.items().at(index);
    const auto c = layout_.columns(QString());
    // A hit area of 22 × 20 around the 14 × 14 box that paintEvent() draws, reaching 4 px beyond
    // it at the left, top and right.
    return QRectF(c.checkbox, item.y - verticalScrollBar()->value() + 4, 22, 20).toAlignedRect();
}

// Serves painting, clicks and accessibility alike, so the drawn words and the area that reacts
// stay together. It follows the caption's measured width and ends 8 px short of the row's right
// edge.
QRect TranscriptListView::restoreRect(qsizetype index) const {
    const QRect row = itemRect(index);
    const int w = int(QFontMetricsF(captionFont_).horizontalAdvance(QStringLiteral("되돌리기"))) + 8;
    return QRect(row.right() - 16 - w, row.top(), w + 8, row.height());
}

void TranscriptListView::paintEvent(QPaintEvent*) {
    if (!model_) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing, true);
    // Times, hints and the excluded lines' summary: quieter than the text, legible on every
    // palette and on the tint of the current row. Names and "되돌리기" keep their hue, made
    // to read on the row they are drawn on.
    const QColor plain = palette().color(QPalette::Base);
    // Blended to an opaque colour, because legibility has to be worked out against the colour that
    // ends up on screen, not against a translucent one.
    const QColor tinted = ColorContrast::over(withAlpha(accent, 0.12), plain);
    struct Inks {
        QColor secondary, accent, text;
    };
    const auto inksOn = [&](const QColor& ground) {
        return Inks{RoleColor::on(RoleColor::Role::secondary, palette(), ground), RoleColor::readable(accent, {ground}),
                    RoleColor::readable(palette().color(QPalette::Text), {ground})};
    };
    // Worked out once per paint for the two common backgrounds; a row tinted in its speaker's
    // colour gets its own set in the loop.
    const Inks onPlain = inksOn(plain), onTinted = inksOn(tinted);
    QColor secondary = onPlain.secondary;
    const int offset = verticalScrollBar()->value();
    const auto [first, last] = layout_.visibleItems(offset, offset + viewport()->height());
    const auto current = model_->currentUtteranceID();
    const auto currentGap = model_->currentExcludedGroupID();
    const bool panel = panel_ && panel_->showsSpeakerPanel();
    // A selection in the speaker panel tints rows just while that panel is shown.
    const std::optional<QString> selectedSpeaker = panel ? panel_->panelSelection() : std::nullopt;
    const QList<Utterance>& us = model_->utterances();
    const double width = viewport()->width();
    const QFontMetricsF textMetrics(textFont_);
    const QFontMetricsF nameMetrics(nameFont_);
    const double textAscent = textMetrics.ascent();

    for (qsizetype k = first; k < last; ++k) {
        const auto& item = layout_.items()[k];
        const QRectF row(0, item.y - offset, width, item.height);
        // The hairline above a row is one filled pixel row: a fill is a plain blend, where
        // an antialiased line is rasterised.
        if (k > 0) p.fillRect(QRectF(16, row.top(), width - 16, 1), withAlpha(Qt::black, 0.1));
        if (item.kind == TranscriptListLayout::Item::gap) {
            const auto& g = item.group;
            const bool isCurrent = currentGap && *currentGap == g.id;
            // Translucent accent over the base gives the same colour as the opaque blend the
            // tinted inks were computed for.
            if (isCurrent) p.fillRect(row, withAlpha(accent, 0.12));
            const Inks& inks = isCurrent ? onTinted : onPlain;
            secondary = inks.secondary;
            const double base = row.top() + 5 + QFontMetricsF(captionFont_).ascent();
            p.setFont(monoFont_);
            p.setPen(secondary);
            p.drawText(QPointF(16, base), QStringLiteral("\u22EF"));
            const QString span = SessionModel::timeString(g.start) + QStringLiteral("\u2013") + SessionModel::timeString(g.end);
            p.setPen(secondary);
            p.drawText(QPointF(16 + 52 + 8, base), span);
            // The count follows the time span at its measured width, since spans differ in length.
            const double spanWidth = QFontMetricsF(monoFont_).horizontalAdvance(span);
            p.setFont(captionFont_);
            p.drawText(QPointF(16 + 52 + 8 + spanWidth + 8, base), QString::number(g.count()) + QStringLiteral("줄 제외됨"));
            p.setPen(inks.accent);
            p.drawText(restoreRect(k), Qt::AlignCenter, QStringLiteral("되돌리기"));
            continue;
        }
        const Utterance& u = us[item.row];
        const QColor color = SpeakerPalette::color(model_->speakerIndex(u.speakerId));
        QColor ground = plain;
        // The current row takes precedence over the selected speaker's tint when both apply.
        if (current && *current == u.id) ground = tinted;
        else if (selectedSpeaker && *selectedSpeaker == u.speakerId) ground = ColorContrast::over(withAlpha(color, 0.1), plain);
        if (ground != plain) p.fillRect(row, ground);
        const Inks inks = ground == plain ? onPlain : ground == tinted ? onTinted : inksOn(ground);
        secondary = inks.secondary;
        // Drawn after the background, which would otherwise cover the 3 px bar marking the anchor.
        if (state_->anchor && *state_->anchor == item.row) p.fillRect(QRectF(0, row.top(), 3, row.height()), accent);

        const Label label = labelOf(u.speakerId);
        // Has to equal what labelKey() returns, or the drawn columns drift from the hit areas. It
        // is rebuilt here from the label already at hand, which saves a second lookup.
        const auto c = layout_.columns(label.hint.isEmpty() ? label.name : label.name + keySeparator + label.hint);
        const double top = row.top() + 6;
        // Time, name and hint are set on the baseline of the text's first line, so the differing
        // font sizes still line up.
        const double baseline = top + textAscent;
        if (state_->selecting) {
            const bool ticked = state_->checked.contains(u.id);
            const QRectF box(c.checkbox + 4, top + 2, 14, 14);
            p.setPen(QPen(ticked ? accent : secondary, 1.2));
            p.setBrush(ticked ? accent : Qt::transparent);
            p.drawRoundedRect(box, 3, 3);
            if (ticked) {
                p.setPen(QPen(Qt::white, 1.8));
                p.drawPolyline(QPolygonF({box.topLeft() + QPointF(3, 7), box.topLeft() + QPointF(6, 10),
                                          box.topLeft() + QPointF(11, 4)}));
            }
            p.setBrush(Qt::NoBrush);
        }
        p.setFont(monoFont_);
        p.setPen(secondary);
        p.drawText(QPointF(c.time, baseline), SessionModel::timeString(u.start));
        p.setFont(nameFont_);
        p.setPen(RoleColor::readable(color, {ground}));
        p.drawText(QPointF(c.label, baseline), label.name);
        if (!label.hint.isEmpty()) {
            p.setFont(captionFont_);
            p.setPen(secondary);
            p.drawText(QPointF(c.label + nameMetrics.horizontalAdvance(label.name) + 3, baseline), label.hint);
        }
        p.setPen(inks.text);
        texts_.draw(p, QRectF(c.text, top, c.textWidth, item.height), u.text);
    }
}

// MARK: interaction

void TranscriptListView::changedState() {
    // A repaint is enough here because checks and the anchor don't affect the layout. Switching
    // selection mode does, so the methods that switch it call relayout() first.
    viewport()->update();
    PaintedList::focusMoved(this);
    emit stateChanged();
}

QList<PaintedRow> TranscriptListView::accessibleRows() const {
    QList<PaintedRow> rows;
    // A hidden list keeps the rows of the lines it last laid out until it is shown again.
    if (!model_ || stale_) return rows;
    const int offset = verticalScrollBar()->value();
    const auto [first, last] = layout_.visibleItems(offset, offset + viewport()->height());
    const QList<Utterance>& us = model_->utterances();
    // The rows' actions outlive this call: each asks the guard first.
    const LifetimeGuard alive(this);
    // The method is const, while the actions it hands out change the view and the model when they
    // are invoked later.
    auto* view = const_cast<TranscriptListView*>(this);
    for (qsizetype k = first; k < last; ++k) {
        const auto& item = layout_.items()[k];
        PaintedRow row;
        row.rect = itemRect(k);
        if (item.kind == TranscriptListLayout::Item::gap) {
            // A copy, so the action still has its group after the layout's items have been
            // replaced.
            const TranscriptEdit::ExcludedGroup group = item.group;
            const QString count = QString::number(group.count()) + QStringLiteral("줄");
            row.name = count + QStringLiteral(" 제외됨");
            row.description = SessionModel::timeString(group.start) + QStringLiteral("\u2013") + SessionModel::timeString(group.end);
            row.buttons.append({count + QStringLiteral(" 되돌리기"), restoreRect(k), QAccessible::Button, false, false, [view, alive, group] {
                                    if (alive && view->model_) view->model_->restore(group);
                                }});
            rows.append(row);
            continue;
        }
        const Utterance& u = us[item.row];
        const Label label = labelOf(u.speakerId);
        const qsizetype index = item.row;
        row.name = u.text;
        row.description = SessionModel::timeString(u.start) + QStringLiteral(" · ") + label.name +
                          (label.hint.isEmpty() ? QString() : QStringLiteral(" ") + label.hint);
        row.selected = state_->selecting && state_->checked.contains(u.id);
        row.press = [view, alive, index] {
            // The transcript may have become shorter since the rows were handed out, so the index
            // is checked again when the action runs.
            if (alive && view->model_ && index < view->model_->utterances().size()) view->playFromRow(index);
        };
        // The checkbox exists in selection mode alone, just as it is painted.
        if (state_->selecting)
            row.buttons.append({QStringLiteral("지울 줄로 고르기"), checkboxRect(k), QAccessible::CheckBox, true, row.selected,
                                [view, alive, index] {
                                    if (alive && view->model_ && index < view->model_->utterances().size())
                                        view->toggle(index, false);
                                }});
        // Copied out because u refers into the model's list, which may change before the button is
        // pressed.
        const QString speaker = u.speakerId;
        row.buttons.append({label.name, labelRect(k), QAccessible::Button, false, false, [view, alive, speaker] {
                                if (alive) emit view->speakerPressed(speaker);
                            }});
        rows.append(row);
    }
    return rows;
}

// The index counts from the first visible row, matching the order of accessibleRows(): with items
// 40 to 59 in view, an anchor at item 43 gives 3. An anchor outside the view gives nothing.
std::optional<qsizetype> TranscriptListView::accessibleFocusRow() const {
    if (!state_->anchor || stale_) return std::nullopt;
    const auto k = layout_.itemOfRow(*state_->anchor);
    const int offset = verticalScrollBar()->value();
    const auto [first, last] = layout_.visibleItems(offset, offset + viewport()->height());
    if (!k || *k < first || *k >= last) return std::nullopt;
    return *k - first;
}

void TranscriptListView::tapped(qsizetype row, bool shift) {
    // Shift is tested first, so it works in selection mode and also starts that mode from outside
    // it.
    if (canEdit() && shift) {
        extendSelection(row);
        return;
    }
    if (state_->selecting) {
        toggle(row, false);
        return;
    }
    state_->anchor = row;
    changedState();
    // A single click moves a playback that is already running; starting one takes a double click
    // or the accessible press, which both go through playFromRow().
    if (!model_->isPlaying()) {
        model_->nudgeUnlearnedPlayback();
        return;
    }
    model_->markCoachPlayed();
    model_->play(model_->utterances().at(row).start);
}

// Plays whether or not playback is running. The row must be a valid index into the utterances.
void TranscriptListView::playFromRow(qsizetype row) {
    state_->anchor = row;
    model_->markCoachPlayed();
    model_->play(model_->utterances().at(row).start);
    changedState();
}

void TranscriptListView::toggle(qsizetype row, bool extending) {
    if (extending) {
        extendSelection(row);
        return;
    }
    const QUuid id = model_->utterances().at(row).id;
    // QSet::remove() reports whether the id was there, so a single lookup decides between
    // unchecking and checking.
    if (!state_->checked.remove(id)) state_->checked.insert(id);
    state_->anchor = row;
    changedState();
}

void TranscriptListView::extendSelection(qsizetype row) {
    // Entering the mode drops leftover checks, so the new selection starts with this range.
    if (!state_->selecting) {
        state_->selecting = true;
        state_->checked.clear();
    }
    // Adds to what is checked and never unchecks. Without an anchor the range starts and ends at
    // the clicked row.
    state_->checked.unite(
        RowSelection::ids(state_->anchor.value_or(row), row, model_->utterances(), model_->excluded()));
    state_->anchor = row;
    // The checkboxes take up room of their own, so the columns and the line breaks may change.
    relayout();
    changedState();
}

// Called for every move of a drag, with y in content coordinates and origin the row where the
// button went down.
void TranscriptListView::dragSelect(qsizetype origin, double y) {
    if (!canEdit()) return;
    const auto r = layout_.rowForDrag(y);
    if (!r) return;
    if (!state_->dragOrigin) {
        // Outside selection mode, a drag that hasn't left its first row selects nothing, so a
        // slightly shaky click doesn't switch the mode on.
        if (!state_->selecting && *r == origin) return;
        if (!state_->selecting) {
            state_->selecting = true;
            state_->checked.clear();
            relayout();
        }
        state_->dragOrigin = origin;
        // Remembers what was checked before the drag, as the base that each further move starts
        // from.
        state_->dragBase = state_->checked;
    }
    // Rebuilding from the base lets a drag shrink again: going from row 3 to 7 and back to 5
    // leaves 3 to 5 plus the earlier checks, not 6 and 7.
    state_->checked = state_->dragBase;
    state_->checked.unite(RowSelection::ids(*state_->dragOrigin, *r, model_->utterances(), model_->excluded()));
    state_->anchor = *r;
    changedState();
}

void TranscriptListView::endSelecting() {
    state_->selecting = false;
    state_->checked.clear();
    state_->dragBase.clear();
    // The anchor goes too, so the next Shift click starts afresh at its own row.
    state_->anchor.reset();
    state_->dragOrigin.reset();
    relayout();
    changedState();
}

void TranscriptListView::commitSelection() {
    // Must precede endSelecting(), which empties the set of checked ids.
    if (model_) model_->excludeAll(state_->checked);
    endSelecting();
}

void TranscriptListView::copyAll() {
    if (!model_) return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(model_->exportText(SessionModel::ExportFormat::timestamped));
    // Reported once the text is on the clipboard; copiedAll then keeps the fact in the shared view
    // state for whoever follows stateChanged().
    model_->noteExported(ExportKind::copyAll);
    state_->copiedAll = true;
    changedState();
}

// An id without an item in the layout leaves the scroll position as it is.
void TranscriptListView::scrollToId(const QString& id) {
    if (const auto k = layout_.itemOfId(id)) reveal(*k);
}

void TranscriptListView::scrollToRow(qsizetype row) {
    if (const auto k = layout_.itemOfRow(row)) reveal(*k);
}

void TranscriptListView::reveal(qsizetype index) {
    // Positions of a stale layout don't match the data, so the request is dropped.
    if (stale_) return;
    const int before = verticalScrollBar()->value();
    scrollOwn(layout_.reveal(index, viewport()->height()));
    // scrollOwn() silences the announcement in scrollContentsBy(), so it is made here, provided
    // the view really moved.
    if (verticalScrollBar()->value() != before) PaintedList::rowsChanged(this);
}

void TranscriptListView::mousePressEvent(QMouseEvent* event) {
    // Cleared for every button, so a press of another button or one outside the rows leaves
    // nothing for the move and release handlers to act on.
    pressedRow_.reset();
    dragging_ = false;
    pressHandled_ = false;
    if (event->button() != Qt::LeftButton || !model_) return;
    const auto k = layout_.itemAt(contentY(int(event->position().y())));
    if (!k) return;
    const auto& item = layout_.items()[*k];
    const QPoint pos = event->position().toPoint();
    if (item.kind == TranscriptListLayout::Item::gap) {
        if (restoreRect(*k).contains(pos)) {
            model_->restore(item.group);
            pressHandled_ = true;
        }
        // pressedRow_ stays empty on a gap row, so neither a drag nor a tap can follow from it.
        return;
    }
    // Set even when the checkbox or the name takes the press below, so a drag may begin on those
    // as well. pressHandled_ then just keeps the release from counting as a tap.
    pressedRow_ = item.row;
    pressPos_ = pos;
    if (state_->selecting && checkboxRect(*k).contains(pos)) {
        toggle(item.row, event->modifiers() & Qt::ShiftModifier);
        pressHandled_ = true;
    } else if (labelRect(*k).contains(pos)) {
        emit speakerPressed(model_->utterances().at(item.row).speakerId);
        pressHandled_ = true;
    }
}

void TranscriptListView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedRow_ || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is |dx| + |dy|, so 3 right and 4 down count as 7. Once over the threshold the
    // gesture remains a drag, even if the pointer returns to its start.
    if (!dragging_ && (event->position().toPoint() - pressPos_).manhattanLength() < RowSelection::dragThreshold) return;
    dragging_ = true;
    dragSelect(*pressedRow_, contentY(int(event->position().y())));
}

void TranscriptListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (dragging_) {
        // Ends the gesture but keeps the checks; the next drag records its own origin and base.
        state_->dragOrigin.reset();
        state_->dragBase.clear();
        changedState();
    } else if (pressedRow_ && !pressHandled_) {
        tapped(*pressedRow_, event->modifiers() & Qt::ShiftModifier);
    }
    pressedRow_.reset();
    dragging_ = false;
}

void TranscriptListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_) return;
    const auto k = layout_.itemAt(contentY(int(event->position().y())));
    if (!k || layout_.items()[*k].kind != TranscriptListLayout::Item::utterance) return;
    // Qt sends press, release, double click, release, so the first release has already run
    // tapped() by now. With the row cleared as well, the second one finds nothing to do.
    pressHandled_ = true; // the second release is no new tap
    pressedRow_.reset();
    playFromRow(layout_.items()[*k].row);
}

void TranscriptListView::contextMenuEvent(QContextMenuEvent* event) {
    if (!model_) return;
    const auto k = layout_.itemAt(contentY(event->pos().y()));
    if (!k || layout_.items()[*k].kind != TranscriptListLayout::Item::utterance) return;
    // A copy, because the menu runs its own event loop and the model's list may change while it is
    // open.
    const Utterance u = model_->utterances().at(layout_.items()[*k].row);
    QMenu menu(this);
    menu.addAction(QStringLiteral("이 발화 복사"), this, [u] {
        QApplication::clipboard()->clear();
        QApplication::clipboard()->setText(u.text);
    });
    menu.addAction(QStringLiteral("회의록 전체 복사"), this, [this] { copyAll(); });
    if (canEdit()) {
        menu.addSeparator();
        // The id is captured rather than the row, so the right utterance is excluded even if rows
        // have shifted meanwhile.
        menu.addAction(QStringLiteral("이 발화 삭제"), this, [this, id = u.id] {
            if (model_) model_->exclude(id);
        });
    }
    // Blocks until the menu closes, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

} // namespace vt
