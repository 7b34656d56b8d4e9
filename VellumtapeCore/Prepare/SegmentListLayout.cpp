/*
 * Stacks the segment list's rows from top to bottom and answers geometric questions about them.
 * update() discards the previous rows, fixes the columns for the new width, then turns the items
 * into rows that addRow() places directly under one another. Hit tests and scroll offsets read
 * that stored state, so they describe the latest update() and find no rows before the first. The
 * rows are contiguous and sorted by y, which the binary searches rely on.
 */
#include "VellumtapeCore/Prepare/SegmentListLayout.h"

#include "VellumtapeCore/Prepare/SelectionSet.h"

#include <algorithm>

namespace vt {

namespace {

constexpr double segmentTextPadding = 4; // above and below the text column of a segment row
constexpr double lineSpacing = 1;        // between line rows
constexpr double linePaddingV = 1;
constexpr double linePaddingH = 3;
constexpr double labelSpacing = 5;       // time label to line text
constexpr double rowTrailing = 6;
constexpr double gapPaddingV = 10;
constexpr double extendBackPaddingV = 8;
constexpr double emptyPaddingV = 40;
constexpr double pendingPaddingV = 4;
constexpr double groupOuterV = 2;        // outside the header block's background
constexpr double groupInnerV = 5;        // inside it
constexpr double groupHeaderGap = 3;     // under the header line of a collapsed group
constexpr double previewIndent = 20;     // chevron plus its spacing

// update() builds a quiet item's rows from its slices alone, so without slices there is nothing to
// scroll to.
bool hasRow(const SegmentListItem& item) {
    return item.kind != SegmentListItem::Kind::quiet || !item.slices.isEmpty();
}

} // namespace

SegmentListLayout::SegmentListLayout() : SegmentListLayout(Metrics{}) {}

SegmentListLayout::SegmentListLayout(Metrics metrics) : metrics_(std::move(metrics)) {
    // Calling an empty std::function throws, so without a measure each text counts as one body
    // line. The height is captured by value, which keeps the function valid when the layout is
    // copied.
    if (!metrics_.textHeight) {
        const double line = metrics_.bodyLineHeight;
        metrics_.textHeight = [line](const QString&, double) { return line; };
    }
}

// Reads columns_, so update() must have set them. In a 600 wide list the text column is 320, which
// leaves 320 - 6 - 62 - 5 = 247 for the text. The floor of 1 keeps a narrow list from passing a
// negative width to textHeight.
double SegmentListLayout::lineRowHeight(const PreviewLine& line) const {
    const double textWidth =
        std::max(1.0, columns_.textWidth - 2 * linePaddingH - metrics_.timeLabelWidth - labelSpacing);
    // An undeciphered line shows a fixed marker text that fits one line.
    const double text = line.kind == PreviewLine::Kind::undeciphered ? metrics_.bodyLineHeight
                                                                      : metrics_.textHeight(line.text, textWidth);
    return std::max(metrics_.monoLineHeight, text) + 2 * linePaddingV;
}

// Has to agree with the offsets update() gives the preview lines. With the default metrics an
// expanded header is 15 + 10 + 4 = 29 high; a collapsed one with three lines and more to come is
// 15 + 3 + 57 + 2 + 18 + 14 = 109.
double SegmentListLayout::groupHeaderHeight(bool expanded, qsizetype shownLines, bool more) const {
    double block = std::max(chevronSize, metrics_.monoLineHeight);
    if (!expanded) {
        block += groupHeaderGap;
        const double previewRow = std::max(metrics_.monoLineHeight, metrics_.bodyLineHeight) + 2 * linePaddingV;
        if (shownLines > 0) block += double(shownLines) * previewRow + double(shownLines - 1) * lineSpacing;
        if (more) block += lineSpacing + metrics_.bodyLineHeight;
    }
    return block + 2 * groupInnerV + 2 * groupOuterV;
}

// Line boxes arrive relative to the row's top and become content coordinates here, once the row's
// y is known.
void SegmentListLayout::addRow(Row row) {
    row.y = rows_.isEmpty() ? padding : rows_.last().bottom();
    for (LineBox& l : row.lines) l.y += row.y;
    rows_.append(std::move(row));
}

// The left columns stand at 174, 185, 196 and 226 whatever the width. At 600 wide, right is 588,
// rail 554 and the text width 320; at 250 the floors hold right at 238, rail at 226 and the text
// width at 0.
SegmentListLayout::Columns SegmentListLayout::columnsFor(double width) {
    Columns c;
    c.event = padding + gutter;
    c.selection = c.event + stripeWidth + columnSpacing;
    c.wave = c.selection + stripeWidth + columnSpacing;
    c.text = c.wave + waveWidth + columnSpacing;
    c.right = std::max(c.text, width - padding - rowTrailing);
    c.rail = std::max(c.text, c.right - railWidth);
    c.textWidth = std::max(0.0, c.rail - columnSpacing - c.text);
    return c;
}

// Needs only the width, so it can be asked before update() to count the wrapped lines that go into
// pendingLines.
std::pair<double, double> SegmentListLayout::noticeRoom(RowKind kind, double width) {
    if (kind == RowKind::pendingHint) {
        const Columns c = columnsFor(width);
        return {c.text, c.textWidth};
    }
    return {padding, std::max(0.0, width - 2 * padding)};
}

void SegmentListLayout::update(const Input& input) {
    rows_.clear();
    width_ = input.width;
    // lineRowHeight() measures against these columns, so they are set before any row is built.
    columns_ = columnsFor(input.width);

    if (input.showExtendBack) {
        Row r;
        r.kind = RowKind::extendBack;
        r.height = metrics_.calloutLineHeight + 2 * extendBackPaddingV;
        addRow(std::move(r));
    }

    // The item index is passed in because the rows of an expanded group carry the group's index,
    // by which SegmentListScroll::pinnedGroup() finds where the group ends.
    const auto segmentRow = [&](const SpeechSegment& s, qsizetype item) {
        Row r;
        r.kind = RowKind::segment;
        r.id = QStringLiteral("seg-") + QString::number(s.id);
        r.range = s.range;
        r.item = item;
        r.segment = s;
        double y = segmentTextPadding;
        const QList<PreviewLine> lines = SegmentListItems::transcriptLines(s, input.lines);
        for (const PreviewLine& l : lines) {
            if (!r.lines.isEmpty()) y += lineSpacing;
            const double h = lineRowHeight(l);
            r.lines.append({l, y, h, {l.start, std::max(l.end, l.start + 0.5)}});
            y += h;
        }
        // A segment without lines keeps room for one time label: 4 + 15 + 4 = 23.
        if (lines.isEmpty()) y += metrics_.monoLineHeight;
        r.height = y + segmentTextPadding;
        addRow(std::move(r));
    };

    for (qsizetype i = 0; i < input.items.size(); ++i) {
        const SegmentListItem& item = input.items[i];
        switch (item.kind) {
        case SegmentListItem::Kind::segment:
            if (!item.segments.isEmpty()) {
                segmentRow(item.segments.first(), i);
                // initialScrollTarget() returns the item's identifier, so the row must carry it
                // for rowOfId() to find it.
                rows_.last().id = item.id;
            }
            break;
        case SegmentListItem::Kind::group: {
            Row r;
            r.kind = RowKind::groupHeader;
            r.id = item.id;
            r.range = item.range;
            r.item = i;
            r.expanded = input.expandedGroups.contains(item.id);
            QList<PreviewLine> all;
            for (const SpeechSegment& s : item.segments) all += SegmentListItems::transcriptLines(s, input.lines);
            r.lineCount = all.size();
            qsizetype shown = 0;
            if (!r.expanded) {
                shown = all.size() <= previewShown ? all.size() : previewShown;
                r.morePreview = shown < all.size();
                // Preview rows have a fixed one-line height, not the wrapped height the same lines
                // get in a segment row. With the default metrics they start at 25, 45 and 65
                // within the header.
                const double previewRow = std::max(metrics_.monoLineHeight, metrics_.bodyLineHeight) + 2 * linePaddingV;
                double y = groupOuterV + groupInnerV + std::max(chevronSize, metrics_.monoLineHeight) + groupHeaderGap;
                for (qsizetype k = 0; k < shown; ++k) {
                    const PreviewLine& l = all[k];
                    r.lines.append({l, y, previewRow, {l.start, std::max(l.end, l.start + 0.5)}});
                    y += previewRow + lineSpacing;
                }
            }
            r.height = groupHeaderHeight(r.expanded, shown, r.morePreview);
            addRow(std::move(r));
            if (input.expandedGroups.contains(item.id))
                for (const SpeechSegment& s : item.segments) segmentRow(s, i);
            break;
        }
        case SegmentListItem::Kind::quiet:
            for (const QuietSlice& slice : item.slices) {
                Row r;
                r.kind = RowKind::slice;
                r.id = slice.id;
                r.range = slice.range;
                r.item = i;
                r.height = sliceHeight;
                addRow(std::move(r));
            }
            break;
        case SegmentListItem::Kind::gap: {
            Row r;
            r.kind = RowKind::gap;
            r.id = item.id;
            r.range = item.range;
            r.item = i;
            r.height = metrics_.calloutLineHeight + 2 * gapPaddingV;
            addRow(std::move(r));
            break;
        }
        }
    }

    if (input.items.isEmpty()) {
        Row r;
        r.kind = RowKind::empty;
        r.height = metrics_.bodyLineHeight + 2 * emptyPaddingV;
        addRow(std::move(r));
    }
    if (input.pendingCount >= 1) {
        Row r;
        r.kind = RowKind::pendingHint;
        r.height = metrics_.calloutLineHeight * std::max(1, input.pendingLines) + 2 * pendingPaddingV;
        addRow(std::move(r));
    }
    contentHeight_ = (rows_.isEmpty() ? padding : rows_.last().bottom()) + padding;
}

// Finds the first row that starts below y and steps back one. A y on the edge between two rows
// belongs to the lower one.
std::optional<qsizetype> SegmentListLayout::rowAt(double y) const {
    const auto it = std::upper_bound(rows_.cbegin(), rows_.cend(), y, [](double v, const Row& r) { return v < r.y; });
    if (it == rows_.cbegin()) return std::nullopt;
    const qsizetype i = qsizetype(it - rows_.cbegin()) - 1;
    if (y >= rows_[i].bottom()) return std::nullopt;
    return i;
}

// The spacing between lines belongs to no line, and a collapsed group's preview lines are not hit
// although they have boxes.
std::optional<std::pair<qsizetype, qsizetype>> SegmentListLayout::lineAt(double x, double y) const {
    const std::optional<qsizetype> row = rowAt(y);
    if (!row || rows_[*row].kind != RowKind::segment) return std::nullopt;
    if (x < columns_.text || x >= columns_.text + columns_.textWidth) return std::nullopt;
    const QList<LineBox>& lines = rows_[*row].lines;
    for (qsizetype k = 0; k < lines.size(); ++k)
        if (y >= lines[k].y && y < lines[k].bottom()) return std::pair{*row, k};
    return std::nullopt;
}

std::optional<qsizetype> SegmentListLayout::rowOfId(const QString& id) const {
    // The extra rows have an empty identifier and would match it.
    if (id.isEmpty()) return std::nullopt;
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return i;
    return std::nullopt;
}

// Rows that only touch an edge of the stretch are left out. With three slices at 6, 26 and 46,
// each 20 high, 26…46 gives {1, 1} and 100…120 gives {3, 2}.
std::pair<qsizetype, qsizetype> SegmentListLayout::visibleRows(double top, double bottom) const {
    const auto first = std::upper_bound(rows_.cbegin(), rows_.cend(), top,
                                        [](double v, const Row& r) { return v < r.bottom(); });
    const auto end = std::lower_bound(rows_.cbegin(), rows_.cend(), bottom,
                                      [](const Row& r, double v) { return r.y < v; });
    return {qsizetype(first - rows_.cbegin()), qsizetype(end - rows_.cbegin()) - 1};
}

double SegmentListLayout::offsetCentring(qsizetype row, double viewportHeight) const {
    return offsetAnchoring(row, 0.5, viewportHeight);
}

// A row at 400, 20 high, in a viewport of 220 leaves 200 free, so fraction 0.5 wants 400 - 100 =
// 300. A row taller than the viewport is aligned at its top. The clamp to the scrollable range can
// move rows near either end off the wanted place.
double SegmentListLayout::offsetAnchoring(qsizetype row, double fraction, double viewportHeight) const {
    if (row < 0 || row >= rows_.size()) return 0;
    const Row& r = rows_[row];
    const double wanted = r.y - std::clamp(fraction, 0.0, 1.0) * std::max(0.0, viewportHeight - r.height);
    return std::clamp(wanted, 0.0, std::max(0.0, contentHeight_ - viewportHeight));
}

std::optional<QString> SegmentListLayout::initialScrollTarget(const QList<SegmentListItem>& items,
                                                              const QList<TimeRange>& selections,
                                                              double selectionStart) {
    if (items.isEmpty()) return std::nullopt;
    // Without any overlap the last item stays the target, even when it is a gap.
    qsizetype target = items.size() - 1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].kind == SegmentListItem::Kind::gap) continue;
        if (SelectionSet::overlaps(selections, items[i].range)) {
            target = i;
            break;
        }
    }
    // A quiet stretch too short for a slice shows no row: aim at the nearest row before
    // it, else after it.
    qsizetype shown = target;
    while (shown >= 0 && !hasRow(items[shown])) --shown;
    if (shown < 0) {
        shown = target;
        while (shown < items.size() && !hasRow(items[shown])) ++shown;
        if (shown == items.size()) return std::nullopt;
    }
    const SegmentListItem& item = items[shown];
    if (item.kind != SegmentListItem::Kind::quiet) return item.id;
    // The search went back in time, so the slice nearest the target is this item's last.
    if (shown < target) return item.slices.last().id;
    for (const QuietSlice& s : item.slices)
        if (SelectionSet::overlaps(selections, s.range) || s.range.lower >= selectionStart) return s.id;
    return item.slices.first().id;
}

} // namespace vt
