/*
 * Decides how the segment list reacts to scrolling and to changes of its rows. The functions keep
 * nothing themselves: takeOffset() updates the caller's State, whose userScrolled flag
 * shouldExtendBack() then requires, and the others judge a finished layout or outlook.
 */
#include "VellumtapeCore/Prepare/SegmentListScroll.h"

#include <algorithm>
#include <cmath>

namespace vt {

// The move is measured against the stored offset, so that is overwritten last. An overscroll to
// -20 is stored as 0.
bool SegmentListScroll::takeOffset(State& state, double offset, double now) {
    const bool user = now - state.lastProgrammaticScroll > ownScrollSettle &&
                      std::abs(offset - state.scrollOffset) > userScrollMinimum;
    if (user) state.userScrolled = true;
    state.scrollOffset = std::max(offset, 0.0);
    return user;
}

// Requiring a user scroll keeps a list that merely opens at the top from loading. With boundsLower
// 1000, audio from 998 qualifies and audio from 999 does not.
bool SegmentListScroll::shouldExtendBack(const State& state, double offset, bool draggedRange,
                                         std::optional<double> earliestArchived, double boundsLower,
                                         bool extendingBack) {
    return state.userScrolled && offset <= extendBackReach && draggedRange && earliestArchived &&
           *earliestArchived < boundsLower - 1 && !extendingBack;
}

// The fraction is what offsetAnchoring() takes to restore the view: offset 300, viewport 220 and a
// 20 high row at 400 give 100 / 200 = 0.5. The row is named by identifier because indexes shift
// when rows are added above.
std::optional<SegmentListScroll::Anchor> SegmentListScroll::keepViewAnchor(const SegmentListLayout& layout,
                                                                           double offset, double viewportHeight) {
    using Kind = SegmentListLayout::RowKind;
    if (offset <= 0) return std::nullopt;
    const SegmentListLayout::Row* best = nullptr;
    for (const SegmentListLayout::Row& r : layout.rows()) {
        const bool axis = r.kind == Kind::segment || r.kind == Kind::slice ||
                          (r.kind == Kind::groupHeader && !r.expanded);
        if (!axis || r.id.isEmpty() || r.y < offset - 1 || r.y >= offset + viewportHeight) continue;
        if (!best || r.y < best->y) best = &r;
    }
    if (!best) return std::nullopt;
    const double free = viewportHeight - best->height;
    const double f = free <= 0 ? 0 : std::clamp((best->y - offset) / free, 0.0, 1.0);
    return Anchor{best->id, f};
}

// A header at 100, 29 high, whose rows end at 300 is pinned for tops between 100 and 271. A header
// without rows below it can't meet both conditions.
std::optional<QString> SegmentListScroll::pinnedGroup(const SegmentListLayout& layout, const QSet<QString>& expanded,
                                                      double viewportTop) {
    using Kind = SegmentListLayout::RowKind;
    const auto& rows = layout.rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const SegmentListLayout::Row& header = rows[i];
        if (header.kind != Kind::groupHeader || !expanded.contains(header.id)) continue;
        double bottom = header.bottom();
        for (qsizetype k = i + 1; k < rows.size() && rows[k].item == header.item; ++k) bottom = rows[k].bottom();
        if (viewportTop > header.y && bottom > viewportTop + header.height) return header.id;
    }
    return std::nullopt;
}

bool SegmentListScroll::previewMayCome(const PreviewOutlook& outlook) {
    if (!outlook.enabled) return false;
    // Tested before failed, so a run under way outweighs a failure.
    if (outlook.busy) return true;
    if (outlook.failed) return false;
    // Lines already stored come with the transcript; the rest only from a model at work.
    if (!outlook.read) return true;
    return outlook.pending > 0 && outlook.modelAtWork;
}

} // namespace vt
