/*
 * Turns utterances into stacked entries with heights and positions, and answers hit tests and
 * scroll questions from them. An update notes what the viewport shows, carries over known heights,
 * rebuilds the entries if needed, works out a text width per speaker, then measures and places.
 * Measured heights are stored per line and positions per entry, with an index linking the two.
 * Measuring alone moves nothing: positions, content height and offsets are right only after a
 * placing pass that follows it. Lookups and scrolling calls rely on the state left by the latest
 * update.
 */
#include "VellumtapeCore/Session/TranscriptListLayout.h"

#include <algorithm>
#include <cmath>

namespace vt {

TranscriptListLayout::TranscriptListLayout() : TranscriptListLayout(Metrics{}) {}

TranscriptListLayout::TranscriptListLayout(Metrics metrics) : metrics_(std::move(metrics)) {
    // Fallbacks fill the empty callbacks, so later code can call them without a check. The plain
    // 18.0 converts to a TextHeight without a width range and so holds just for the width it was
    // asked for.
    if (!metrics_.textHeight) metrics_.textHeight = [](const QString&, double) { return 18.0; };
    if (!metrics_.labelWidth) metrics_.labelWidth = [](const QString& s) { return 8.0 * double(s.size()); };
    if (!metrics_.textAdvance) metrics_.textAdvance = [](const QString& s) { return 8.0 * double(s.size()); };
}

QString TranscriptListLayout::rowId(const QUuid& id) {
    return QStringLiteral("row-") + id.toString(QUuid::WithoutBraces).toUpper();
}

QString TranscriptListLayout::gapId(const QUuid& id) {
    return QStringLiteral("gap-") + id.toString(QUuid::WithoutBraces).toUpper();
}

QVector<TranscriptListLayout::Item> TranscriptListLayout::listItems(const QList<Utterance>& utterances,
                                                                   const QSet<QUuid>& excluded) {
    const QList<TranscriptEdit::ExcludedGroup> groups = TranscriptEdit::excludedGroups(utterances, excluded);
    QVector<Item> items;
    items.reserve(utterances.size());
    qsizetype g = 0;
    for (qsizetype i = 0; i < utterances.size();) {
        // Relies on groups being in line order with an exclusive upper end. With five lines and a
        // group of lower 1, upper 3, the entries are row 0, the gap, row 3 and row 4.
        if (g < groups.size() && groups[g].lower == i) {
            Item gap;
            gap.kind = Item::gap;
            gap.row = i;
            gap.group = groups[g];
            items.append(gap);
            i = groups[g].upper;
            ++g;
            continue;
        }
        Item row;
        row.row = i;
        items.append(row);
        ++i;
    }
    return items;
}

// A maxWidth of -1 makes holds() fail for any text width, as those are at least 1. Entries keep
// their old places until the next update, which also takes the label widths anew.
void TranscriptListLayout::invalidate() {
    for (Measured& m : rows_) {
        m.maxWidth = -1;
        m.advance = -1;
    }
    labelWidths_.clear();
}

double TranscriptListLayout::labelWidthOf(const QString& label) {
    const auto it = labelWidths_.constFind(label);
    if (it != labelWidths_.constEnd()) return *it;
    const double w = metrics_.labelWidth(label);
    labelWidths_.insert(label, w);
    return w;
}

TranscriptListLayout::RowColumns TranscriptListLayout::columns(const QString& label) const {
    RowColumns c;
    double x = metrics_.horizontalPadding;
    if (selecting_) {
        c.checkbox = x;
        x += metrics_.checkboxWidth + metrics_.spacing;
    }
    c.time = x;
    x += metrics_.timeColumn + metrics_.spacing;
    c.label = x;
    // Reads the cache without filling it, since this method is const; update fills it through
    // labelWidthOf first.
    const auto it = labelWidths_.constFind(label);
    c.labelWidth = it != labelWidths_.constEnd() ? *it : metrics_.labelWidth(label);
    x += c.labelWidth + metrics_.spacing;
    c.text = x;
    // With the default metrics, a width of 600, checkboxes shown and a label 24 wide, time starts
    // at 48, label at 110 and text at 144, which leaves 600 - 16 - 144 = 440 for the text. The
    // floor of 1 keeps the width positive in a very narrow list.
    c.textWidth = std::max(1.0, width_ - metrics_.horizontalPadding - x);
    return c;
}

// Must run while lastUtterances_ still holds the previous list, because rows_ and the anchor's row
// are indexes into that one. The anchor is translated to the new index by id. If its line is gone,
// row stays -1 and anchoredOffset falls back to the old scroll offset.
void TranscriptListLayout::takeLines(const QList<Utterance>& utterances, Anchor& anchor) {
    // Lines already measured keep their heights (by id) when the list is given again.
    QHash<QUuid, Measured> before;
    before.reserve(rows_.size());
    for (qsizetype i = 0; i < rows_.size() && i < lastUtterances_.size(); ++i)
        before.insert(std::as_const(lastUtterances_)[i].id, rows_[i]);
    const QUuid anchorId = anchor.row >= 0 && !anchor.end && anchor.row < lastUtterances_.size()
                               ? std::as_const(lastUtterances_)[anchor.row].id
                               : QUuid();
    anchor.row = -1;
    QHash<QString, int> speakerIndex;
    speakers_.clear();
    rows_.resize(utterances.size());
    for (qsizetype i = 0; i < utterances.size(); ++i) {
        const Utterance& u = utterances[i];
        Measured m = before.value(u.id);
        // Covers new lines as well as edited ones: an unknown id yields an empty record whose text
        // differs. An empty new line keeps that record, which is equally unmeasured.
        if (m.text != u.text) m = Measured{u.text};
        auto s = speakerIndex.constFind(u.speakerId);
        if (s == speakerIndex.constEnd()) {
            s = speakerIndex.insert(u.speakerId, int(speakers_.size()));
            speakers_.append(u.speakerId);
        }
        // Set for carried-over rows too, because speakers_ was rebuilt and the old index may mean
        // someone else.
        m.speaker = *s;
        rows_[i] = m;
        if (!anchorId.isNull() && u.id == anchorId) anchor.row = i;
    }
}

TranscriptListLayout::Anchor TranscriptListLayout::anchorAt(const Viewport& viewport) const {
    if (items_.isEmpty()) return {};
    const double offset = viewport.offset;
    // Half a unit of tolerance absorbs rounding in the scroll position. A list at offset 0 is held
    // by its top even when it fits the viewport entirely.
    if (offset > 0 && offset + viewport.height >= contentHeight_ - 0.5) return {-1, 0, true};
    // With entries at 0, 30 and 60 and an offset of 40, the entry at 60 is chosen, 20 below the
    // top. Past the last entry's top the last one is used, with a negative distance.
    auto it = std::lower_bound(items_.cbegin(), items_.cend(), offset, [](const Item& i, double v) { return i.y < v; });
    if (it == items_.cend()) --it;
    return {it->row, it->y - offset};
}

double TranscriptListLayout::anchoredOffset(const Anchor& anchor, const Viewport& viewport) const {
    double offset = anchor.end ? contentHeight_ : viewport.offset;
    // If the entry at 60 has moved to 75, the offset becomes 75 - 20 = 55 and it stays put on
    // screen. For the end anchor, the clamp turns the content height into the last possible
    // offset.
    if (anchor.row >= 0 && anchor.row < itemOfRow_.size()) offset = items_[itemOfRow_[anchor.row]].y - anchor.below;
    return std::clamp(offset, 0.0, std::max(0.0, contentHeight_ - viewport.height));
}

double TranscriptListLayout::estimate(Measured& m, double textWidth) {
    // The one-line width doesn't depend on the column, so it survives width changes and is taken
    // again just after a text change or invalidate(). An advance of 950 in a column of 400 makes 3
    // lines, or 54 at a line height of 18.
    if (m.advance < 0) m.advance = metrics_.textAdvance(m.text);
    const double lines = std::max(1.0, std::ceil(m.advance / std::max(1.0, textWidth)));
    return lines * metrics_.lineHeight;
}

// Returns whether any height was taken, which tells the caller to run place() again.
bool TranscriptListLayout::measureItems(qsizetype first, qsizetype last) {
    bool any = false;
    for (qsizetype k = std::max<qsizetype>(0, first); k < last && k < items_.size(); ++k) {
        const Item& item = items_[k];
        if (item.kind == Item::gap) continue;
        Measured& m = rows_[item.row];
        const double textWidth = textWidths_[m.speaker];
        if (m.holds(textWidth)) continue;
        const TextHeight h = metrics_.textHeight(m.text, textWidth);
        m.height = h.height;
        // The range is widened to include the width just used, so holds() succeeds afterwards and
        // the loops in settle and reveal can come to rest.
        m.minWidth = std::min(h.minWidth, textWidth);
        m.maxWidth = std::max(h.maxWidth, textWidth);
        // A height without a range is pinned to this one width; otherwise the default minimum of 0
        // would make it hold for narrower columns too.
        if (h.maxWidth < h.minWidth) m.minWidth = m.maxWidth = textWidth;
        ++measured_;
        any = true;
    }
    return any;
}

void TranscriptListLayout::place() {
    double y = topInset_;
    for (Item& item : items_) {
        item.y = y;
        if (item.kind == Item::gap) {
            item.height = metrics_.gapRowHeight;
        } else {
            Measured& m = rows_[item.row];
            const double textWidth = textWidths_[m.speaker];
            // Measured and estimated heights are stacked together. A text of 36 with a label of 18
            // and padding of 6 makes a row of 48; a shorter text still leaves room for the label.
            const double text = m.holds(textWidth) ? m.height : estimate(m, textWidth);
            item.height = std::max(text, metrics_.labelHeight) + 2 * metrics_.verticalPadding;
        }
        y += item.height;
    }
    contentHeight_ = y + metrics_.bottomInset;
}

double TranscriptListLayout::settle(const Anchor& anchor, Viewport viewport) {
    // Half a viewport above and below is measured too, so that a short scroll finds its
    // rows measured. Measured heights move the entries below them, so the entries in the
    // viewport are looked at again until none is left to measure.
    const double margin = viewport.height / 2;
    double offset = anchoredOffset(anchor, viewport);
    // The count bounds the work if heights keep shifting new rows into range. Normally a pass that
    // finds nothing to measure ends the loop.
    for (int pass = 0; pass < 16; ++pass) {
        const auto [first, last] = visibleItems(offset - margin, offset + viewport.height + margin);
        if (!measureItems(first, last)) break;
        place();
        offset = anchoredOffset(anchor, viewport);
    }
    return offset;
}

double TranscriptListLayout::update(const QList<Utterance>& utterances, const QSet<QUuid>& excluded,
                                    const std::function<QString(const QString&)>& label, double width,
                                    bool selecting, double topInset, std::optional<Viewport> viewport) {
    // The entry at the top of the viewport, before anything moves.
    Anchor anchor = viewport && laidOut_ ? anchorAt(*viewport) : Anchor{};
    width_ = width;
    selecting_ = selecting;
    topInset_ = topInset;
    // Compares storage, not contents, so it costs the same for a list of any length. Holding a
    // reference in lastUtterances_ makes a caller's later edit detach into new storage, which
    // shows up here. An equal list in separate storage goes through takeLines, where heights are
    // matched by id.
    const bool sameLines = laidOut_ && lastUtterances_.isSharedWith(utterances);
    if (!sameLines) takeLines(utterances, anchor);
    if (!sameLines || lastExcluded_ != excluded) {
        items_ = listItems(utterances, excluded);
        itemOfRow_.resize(utterances.size());
        for (qsizetype k = 0; k < items_.size(); ++k) {
            const Item& item = items_[k];
            if (item.kind == Item::gap)
                std::fill(itemOfRow_.begin() + item.group.lower, itemOfRow_.begin() + item.group.upper, k);
            else itemOfRow_[item.row] = k;
        }
    }
    lastUtterances_ = utterances;
    lastExcluded_ = excluded;
    laidOut_ = true;

    // One label, so one text width, per speaker for this pass.
    textWidths_.resize(speakers_.size());
    for (qsizetype s = 0; s < speakers_.size(); ++s) {
        const QString l = label(speakers_[s]);
        // Fills the cache that columns() reads next. Both need width_ and selecting_ as set above.
        // A longer label narrows the text of its own speaker and leaves the others' heights valid.
        labelWidthOf(l);
        textWidths_[s] = columns(l).textWidth;
    }
    if (!viewport || utterances.size() <= metrics_.measureWholeUpTo) {
        measureItems(0, items_.size());
        place();
        return viewport ? anchoredOffset(anchor, *viewport) : 0;
    }
    // New entries have no positions yet, and settle picks the rows to measure by position, so
    // estimates are laid out first.
    place();
    return settle(anchor, *viewport);
}

double TranscriptListLayout::measureAround(Viewport viewport) {
    if (items_.isEmpty()) return 0;
    // The anchor comes from the places as they are before measuring. The caller has to scroll to
    // the returned offset, or the content shifts by whatever the rows above gained or lost.
    return settle(anchorAt(viewport), viewport);
}

double TranscriptListLayout::reveal(qsizetype index, double viewportHeight) {
    if (index < 0 || index >= items_.size()) return 0;
    const double margin = viewportHeight / 2;
    for (int pass = 0; pass < 16; ++pass) {
        // Computed again on each pass, since measuring rows above the entry moves its centre.
        const double offset = offsetCentring(index, viewportHeight);
        const auto [first, last] = visibleItems(offset - margin, offset + viewportHeight + margin);
        // The entry itself, even when it is taller than the viewport.
        const bool any = measureItems(index, index + 1);
        // The range is measured on the left of the &&, so it happens even when the entry itself
        // was just measured.
        if (!measureItems(first, last) && !any) break;
        place();
    }
    return offsetCentring(index, viewportHeight);
}

bool TranscriptListLayout::isMeasured(qsizetype index) const {
    const Item& item = items_.at(index);
    if (item.kind == Item::gap) return true;
    const Measured& m = rows_[item.row];
    return m.holds(textWidths_[m.speaker]);
}

std::optional<qsizetype> TranscriptListLayout::itemAt(double y) const {
    if (items_.isEmpty() || y < items_.first().y || y >= items_.last().bottom()) return std::nullopt;
    // Finds the first entry starting below y and steps back one. With entries at 0, 30 and 60, y =
    // 30 gives index 1: a shared edge belongs to the lower entry. The check above ensures there is
    // an entry to step back to.
    const auto it = std::upper_bound(items_.cbegin(), items_.cend(), y, [](double v, const Item& i) { return v < i.y; });
    return qsizetype(it - items_.cbegin()) - 1;
}

std::pair<qsizetype, qsizetype> TranscriptListLayout::visibleItems(double top, double bottom) const {
    // Touching an edge isn't meeting: for entries 0–30, 30–60 and 60–90, the range 30…60 gives [1,
    // 2). Both searches need entries in ascending order, as place() leaves them.
    const auto first = std::upper_bound(items_.cbegin(), items_.cend(), top,
                                        [](double v, const Item& i) { return v < i.bottom(); });
    const auto last = std::lower_bound(first, items_.cend(), bottom, [](const Item& i, double v) { return i.y < v; });
    return {qsizetype(first - items_.cbegin()), qsizetype(last - items_.cbegin())};
}

std::optional<qsizetype> TranscriptListLayout::itemOfRow(qsizetype row) const {
    if (row < 0 || row >= itemOfRow_.size()) return std::nullopt;
    return itemOfRow_[row];
}

QString TranscriptListLayout::itemId(qsizetype index) const {
    const Item& item = items_.at(index);
    return item.kind == Item::gap ? gapId(item.group.id) : rowId(lastUtterances_.at(item.row).id);
}

std::optional<qsizetype> TranscriptListLayout::itemOfId(const QString& id) const {
    // The id is parsed once and its line or gap looked up, rather than every entry's id
    // written out and compared.
    const bool row = id.startsWith(QStringLiteral("row-"));
    if (!row && !id.startsWith(QStringLiteral("gap-"))) return std::nullopt;
    const QUuid uuid = QUuid::fromString(QStringView(id).mid(4));
    if (uuid.isNull()) return std::nullopt;
    if (row) {
        for (qsizetype i = 0; i < lastUtterances_.size(); ++i)
            if (std::as_const(lastUtterances_)[i].id == uuid) {
                const qsizetype k = itemOfRow_[i];
                // A deleted line has no row of its own, so its row id finds nothing, although
                // itemOfRow would return the gap.
                return items_[k].kind == Item::utterance ? std::optional<qsizetype>(k) : std::nullopt;
            }
        return std::nullopt;
    }
    for (qsizetype k = 0; k < items_.size(); ++k)
        if (items_[k].kind == Item::gap && items_[k].group.id == uuid) return k;
    return std::nullopt;
}

std::optional<qsizetype> TranscriptListLayout::rowForDrag(double y) const {
    // Rows are stacked in order, so the nearest row is the one at y or the closest row
    // above or below it (gaps are skipped).
    std::optional<qsizetype> above;
    std::optional<qsizetype> below;
    const auto at = itemAt(y);
    // Above the list the search starts at the first entry, below it at the last one. For an empty
    // list, the upward loop starts at -1 and doesn't run.
    const qsizetype start = at ? *at : (items_.isEmpty() || y < items_.first().y ? 0 : items_.size() - 1);
    for (qsizetype k = start; k < items_.size(); ++k)
        if (items_[k].kind == Item::utterance) {
            if (items_[k].y <= y && y < items_[k].bottom()) return items_[k].row;
            if (items_[k].y > y) {
                below = k;
                break;
            }
        }
    for (qsizetype k = std::min(start, items_.size() - 1); k >= 0; --k)
        if (items_[k].kind == Item::utterance && items_[k].bottom() <= y) {
            above = k;
            break;
        }
    if (!above && !below) return std::nullopt;
    if (!above) return items_[*below].row;
    if (!below) return items_[*above].row;
    const double up = y - items_[*above].bottom();
    const double down = items_[*below].y - y;
    // With a row at 0–30, a gap at 30–56 and a row at 56–86, y = 50 is 20 from the upper row and 6
    // from the lower, so the lower wins. At y = 43 both are 13 away and the upper one is taken.
    return down < up ? items_[*below].row : items_[*above].row;
}

QMap<qsizetype, RowFrame> TranscriptListLayout::rowFrames() const {
    QMap<qsizetype, RowFrame> frames;
    for (const Item& item : items_)
        if (item.kind == Item::utterance) frames.insert(item.row, {item.y, item.bottom()});
    return frames;
}

double TranscriptListLayout::offsetCentring(qsizetype index, double viewportHeight) const {
    const Item& item = items_.at(index);
    // An entry at 1000 of height 40 in a viewport of 600 gives 1020 - 300 = 720. Near either end
    // of the list the clamp wins over centring. The heights may still be estimates here; reveal
    // measures them first.
    const double offset = item.y + item.height / 2 - viewportHeight / 2;
    return std::clamp(offset, 0.0, std::max(0.0, contentHeight_ - viewportHeight));
}

} // namespace vt
