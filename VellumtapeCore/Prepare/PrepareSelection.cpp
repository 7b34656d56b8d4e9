/*
 * Edits the selected pieces and the strip's geometry, which change separately and have a signal
 * each. Handles and nudges limit the wanted time with movedStart or movedEnd, then replace the
 * first or last piece and normalize the list against floor and cap. Geometry edits work on a copy
 * that setGeometry stores and announces only if it differs, whereas setSelections announces every
 * call.
 */
#include "VellumtapeCore/Prepare/PrepareSelection.h"

#include "VellumtapeCore/Prepare/SelectionRule.h"
#include "VellumtapeCore/Prepare/SelectionSet.h"

#include <QElapsedTimer>

#include <algorithm>

namespace vt {

namespace {

// Counts from the first call, so only differences between two readings mean anything.
double monotonicSeconds() {
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

} // namespace

PrepareSelection::PrepareSelection(TimeRange piece, TimeRange bounds, double cap, QObject* parent)
    : QObject(parent), cap_(cap), floor_(bounds.lower), selections_{piece}, geometry_(bounds, piece) {}

// Relies on the pieces being in ascending order. Pieces 10 to 20 and 50 to 60 give 10 to 60, the
// gap included.
TimeRange PrepareSelection::selection() const {
    if (selections_.isEmpty()) return {floor_, cap_};
    return {selections_.first().lower, selections_.last().upper};
}

TimeRange PrepareSelection::firstPiece() const { return selections_.isEmpty() ? TimeRange{floor_, cap_} : selections_.first(); }
TimeRange PrepareSelection::lastPiece() const { return selections_.isEmpty() ? TimeRange{floor_, cap_} : selections_.last(); }

void PrepareSelection::setSelections(Pieces pieces) {
    selections_ = std::move(pieces);
    emit selectionsChanged();
}

void PrepareSelection::setGeometry(const StripGeometry& geometry) {
    if (geometry == geometry_) return;
    geometry_ = geometry;
    emit geometryChanged();
}

void PrepareSelection::replaceFirst(TimeRange range) {
    Pieces list = selections_;
    if (list.isEmpty()) list = {range};
    else list.first() = range;
    setSelections(SelectionSet::normalized(list, floor_, cap_));
}

void PrepareSelection::replaceLast(TimeRange range) {
    Pieces list = selections_;
    if (list.isEmpty()) list = {range};
    else list.last() = range;
    setSelections(SelectionSet::normalized(list, floor_, cap_));
}

void PrepareSelection::revealSelection() {
    StripGeometry g = geometry_;
    g.reveal(selection());
    setGeometry(g);
}

// Limits a new start for a piece ending at `hi`. With floor 0 and hi 20000, the start may lie from
// 9200 (maxPiece before the end) to 19990 (minPiece before it), so a wanted 5000 becomes 9200.
double PrepareSelection::movedStart(double lo, double hi, double wanted) const {
    const double limit = std::max(floor_, hi - maxPiece);
    // With less than minPiece between floor and `hi` no start is valid, so the piece keeps the one
    // it has.
    if (limit > hi - minPiece) return lo;
    return std::min(hi - minPiece, std::max(wanted, limit));
}

// The mirror of movedStart, with cap as the outer limit: for lo 995 and cap 1000, even the
// shortest piece would end at 1005, so the old end stays.
double PrepareSelection::movedEnd(double lo, double hi, double wanted) const {
    const double limit = std::min(lo + maxPiece, cap_);
    if (lo + minPiece > limit) return hi;
    return std::min(limit, std::max(wanted, lo + minPiece));
}

void PrepareSelection::setVisible(TimeRange visible) {
    StripGeometry g = geometry_;
    g.visible = visible;
    g.pan(0); // places the window into the bounds
    setGeometry(g);
}

void PrepareSelection::zoom(double factor, double around) {
    StripGeometry g = geometry_;
    g.zoom(factor, around);
    setGeometry(g);
}

void PrepareSelection::pan(double bySeconds) {
    StripGeometry g = geometry_;
    g.pan(bySeconds);
    setGeometry(g);
}

void PrepareSelection::scrollOverview(double x, double width) {
    StripGeometry g = geometry_;
    g.scroll(g.overviewTime(x, width));
    setGeometry(g);
}

void PrepareSelection::dragHandle(Handle handle, double x, double width) {
    // Taken before any growth below, so the pointer is read against the strip as it stood when the
    // handle moved.
    const double t = geometry_.time(x, width);
    if (handle == Handle::end) {
        const TimeRange piece = lastPiece();
        replaceLast({piece.lower, movedEnd(piece.lower, piece.upper, t)});
    } else {
        const TimeRange piece = firstPiece();
        replaceFirst({movedStart(piece.lower, piece.upper, t), piece.upper});
    }
    const double now = clock ? clock() : monotonicSeconds();
    // After a growth at 5.00 s, a move at 5.05 s cannot grow the strip again but one at 5.13 s
    // can. Only a growth that happened sets the time, and the initial minus infinity lets the
    // first one through.
    if (now - lastGrowth_ > growthInterval) {
        StripGeometry g = geometry_;
        if (g.growIfNearEdge(t)) {
            lastGrowth_ = now;
            setGeometry(g);
        }
    }
}

void PrepareSelection::nudgeStart(double by) {
    const TimeRange piece = firstPiece();
    replaceFirst({movedStart(piece.lower, piece.upper, piece.lower + by), piece.upper});
    revealSelection();
}

void PrepareSelection::nudgeLength(double by) {
    const TimeRange piece = lastPiece();
    replaceLast({piece.lower, movedEnd(piece.lower, piece.upper, piece.upper + by)});
    revealSelection();
}

void PrepareSelection::setStart(double t) {
    const TimeRange piece = firstPiece();
    replaceFirst({movedStart(piece.lower, piece.upper, t), piece.upper});
    revealSelection();
}

// Computes from `base`, not from the current pieces, so repeated calls with the same base replace
// each other's result instead of piling up.
void PrepareSelection::apply(TimeRange range, bool removing, const QList<TimeRange>& base) {
    Pieces result;
    if (removing) {
        result = SelectionSet::subtracting(range, base);
        // Removing everything leaves a one-second piece at the start of the removed range, to
        // avoid an empty selection: taking 50 to 250 from 100 to 200 gives 50 to 51.
        if (result.isEmpty()) result = SelectionSet::normalized({{range.lower, range.lower + 1}}, floor_, cap_);
    } else {
        result = SelectionSet::adding(range, base, floor_, cap_);
    }
    setSelections(std::move(result));
}

void PrepareSelection::selectMeeting(TimeRange meeting) {
    // A meeting that only touches an edge, such as one ending exactly at floor, counts as outside.
    if (!(meeting.lower < cap_ && meeting.upper > floor_)) return;
    setSelections({SelectionRule::clamped(meeting, floor_, cap_, maxPiece)});
    StripGeometry g = geometry_;
    g.visible = StripGeometry::fitted(selection(), g.bounds);
    setGeometry(g);
}

void PrepareSelection::extendBack(double newLower) {
    StripGeometry g = geometry_;
    g.extend(newLower);
    // Set before setGeometry emits, so a listener to geometryChanged already reads the new floor.
    floor_ = newLower;
    setGeometry(g);
}

} // namespace vt
