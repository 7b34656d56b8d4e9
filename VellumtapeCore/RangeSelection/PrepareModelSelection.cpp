/*
 * Applies edits to the selected pieces and the visible strip window, and starts and stops
 * playback. Piece edits end in setSelections, which stores the list, signals, schedules new signal
 * measurements and updates the meeting event. View edits change a copy of the geometry and hand it
 * to setGeometry, which stays silent when nothing differs. Where one action does both, the
 * selection is changed first, because the view is then fitted to the new one.
 */
#include "RangeSelection/PrepareModel.h"

#include "Config/Preferences.h"
#include "RangeSelection/PrepareModelInternal.h"
#include "RangeSelection/SelectionRule.h"
#include "RangeSelection/SelectionSet.h"

#include <QElapsedTimer>

#include <algorithm>

namespace vt {

namespace {

// Counts from the first call, not from any calendar time, so only differences between two readings
// mean anything.
double monotonicSeconds() {
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return double(started.nsecsElapsed()) / 1e9;
}

} // namespace

// ---------------------------------------------------------------- selections, handles and playback

TimeRange PrepareModel::selection() const {
    // The span runs from the first piece to the last, gaps included: pieces 10–20 and 50–60 give
    // 10–60. This relies on the list being in ascending order. With nothing selected, the whole
    // allowed range stands in.
    if (selections_.isEmpty()) return {floor_, cap_};
    return {selections_.first().lower, selections_.last().upper};
}

TimeRange PrepareModel::firstPiece() const { return selections_.isEmpty() ? TimeRange{floor_, cap_} : selections_.first(); }
TimeRange PrepareModel::lastPiece() const { return selections_.isEmpty() ? TimeRange{floor_, cap_} : selections_.last(); }

// Stores the list as given, so callers must pass it already ordered and within floor_ and cap_, as
// the normalizing and clamping calls here do.
void PrepareModel::setSelections(Pieces pieces) {
    selections_ = std::move(pieces);
    emit selectionsChanged();
    emit changed();
    scheduleSignals();
    applyMeetingEvent();
}

void PrepareModel::replaceFirst(TimeRange range) {
    Pieces list = selections_;
    if (list.isEmpty()) list = {range};
    else list.first() = range;
    setSelections(SelectionSet::normalized(list, floor_, cap_));
}

void PrepareModel::replaceLast(TimeRange range) {
    Pieces list = selections_;
    if (list.isEmpty()) list = {range};
    else list.last() = range;
    setSelections(SelectionSet::normalized(list, floor_, cap_));
}

double PrepareModel::movedStart(double lo, double hi, double wanted) const {
    // The earliest start allowed by both floor_ and the longest piece. Supposing floor_ 0,
    // maxPiece 100, minPiece 5 and hi 150, the limit is 50: a wanted 20 becomes 50, and a wanted
    // 148 becomes 145.
    const double limit = std::max(floor_, hi - maxPiece);
    // Without room for even the shortest piece the old edge stays; the clamp below would otherwise
    // return a start before the limit.
    if (limit > hi - minPiece) return lo;
    return std::min(hi - minPiece, std::max(wanted, limit));
}

double PrepareModel::movedEnd(double lo, double hi, double wanted) const {
    // Mirror of movedStart. Supposing lo 50, cap_ 60, minPiece 5 and a maxPiece over 10, the limit
    // is 60: a wanted 52 becomes 55, and a wanted 70 becomes 60.
    const double limit = std::min(lo + maxPiece, cap_);
    if (lo + minPiece > limit) return hi;
    return std::min(limit, std::max(wanted, lo + minPiece));
}

void PrepareModel::setGeometry(const StripGeometry& geometry) {
    // Callers may hand in an unchanged copy freely; only a real difference reaches the listeners.
    if (geometry == geometry_) return;
    geometry_ = geometry;
    emit geometryChanged();
    emit changed();
}

void PrepareModel::setVisible(TimeRange visible) {
    StripGeometry g = geometry_;
    g.visible = visible;
    g.pan(0); // places the window into the bounds
    setGeometry(g);
}

void PrepareModel::zoom(double factor, double around) {
    StripGeometry g = geometry_;
    g.zoom(factor, around);
    setGeometry(g);
}

void PrepareModel::pan(double bySeconds) {
    StripGeometry g = geometry_;
    g.pan(bySeconds);
    setGeometry(g);
}

void PrepareModel::dragHandle(Handle handle, double x, double width) {
    const double t = geometry_.time(x, width);
    // The end handle moves the last piece and the start handle the first, so a drag never
    // addresses a gap between pieces.
    if (handle == Handle::end) {
        const TimeRange piece = lastPiece();
        replaceLast({piece.lower, movedEnd(piece.lower, piece.upper, t)});
    } else {
        const TimeRange piece = firstPiece();
        replaceFirst({movedStart(piece.lower, piece.upper, t), piece.upper});
    }
    const double now = clock ? clock() : monotonicSeconds();
    // A drag calls this for every move, so growth is spaced by growthInterval to keep the strip
    // from racing away under a handle held at the edge. lastGrowth_ advances only when the strip
    // did grow, so moves far from the edge do not use up the interval.
    if (now - lastGrowth_ > growthInterval) {
        StripGeometry g = geometry_;
        if (g.growIfNearEdge(t)) {
            lastGrowth_ = now;
            setGeometry(g);
        }
    }
}

void PrepareModel::nudgeStart(double by) {
    const TimeRange piece = firstPiece();
    replaceFirst({movedStart(piece.lower, piece.upper, piece.lower + by), piece.upper});
    StripGeometry g = geometry_;
    // Must follow replaceFirst, since selection() is read afresh and has to include the moved
    // edge.
    g.reveal(selection());
    setGeometry(g);
}

// Changes the end of the last piece only; with several pieces, the earlier ones keep their
// lengths.
void PrepareModel::nudgeLength(double by) {
    const TimeRange piece = lastPiece();
    replaceLast({piece.lower, movedEnd(piece.lower, piece.upper, piece.upper + by)});
    StripGeometry g = geometry_;
    g.reveal(selection());
    setGeometry(g);
}

void PrepareModel::setStart(double t) {
    const TimeRange piece = firstPiece();
    replaceFirst({movedStart(piece.lower, piece.upper, t), piece.upper});
    StripGeometry g = geometry_;
    g.reveal(selection());
    setGeometry(g);
}

// Computes from base rather than from selections_, so repeated calls with the same base replace
// one another's result instead of adding up.
void PrepareModel::apply(TimeRange range, bool removing, const QList<TimeRange>& base) {
    if (showsSelectHint_) {
        showsSelectHint_ = false;
        Preferences::shared().set(key(selectHintKey), true, Preferences::Change::housekeeping);
        emit stateChanged();
        emit changed();
    }
    Pieces result;
    if (removing) {
        result = SelectionSet::subtracting(range, base);
        // Removing everything does not simply clear the selection: a one-second piece at the start
        // of the removed range is put in its place, so removing 100–160 leaves 100–101 if that
        // lies within the allowed range.
        if (result.isEmpty()) result = SelectionSet::normalized({{range.lower, range.lower + 1}}, floor_, cap_);
    } else {
        result = SelectionSet::adding(range, base, floor_, cap_);
    }
    setSelections(std::move(result));
}

void PrepareModel::selectMeeting(TimeRange meeting) {
    // A meeting that only touches the allowed range, such as one ending exactly at floor_, is
    // ignored.
    if (!(meeting.lower < cap_ && meeting.upper > floor_)) return;
    setSelections({SelectionRule::clamped(meeting, floor_, cap_, maxPiece)});
    StripGeometry g = geometry_;
    // Fits the view to the clamped selection, not to the meeting, which may have been longer than
    // maxPiece.
    g.visible = StripGeometry::fitted(selection(), g.bounds);
    setGeometry(g);
}

void PrepareModel::scrollOverview(double x, double width) {
    StripGeometry g = geometry_;
    g.scroll(g.overviewTime(x, width));
    setGeometry(g);
}

QStringList PrepareModel::usedStreams() const {
    if (source_.isUpload()) return {QStringLiteral("file")};
    return channels_.streams();
}

void PrepareModel::playFrom(double x, double width) { playFrom(geometry_.time(x, width), std::nullopt); }

void PrepareModel::playFrom(double time, std::optional<TimeRange> window) {
    const TimeRange w = window.value_or(geometry_.visible);
    const QStringList streams = usedStreams();
    if (streams.isEmpty() || !player_) return;
    // Set before the audio is composed, so the state shows at once; the coroutine takes it back if
    // nothing could be loaded.
    playback_->setIsPlaying(true);
    playback_->setPlayhead(time);
    [](QPointer<PrepareModel> self, QPointer<PreviewPlayer> player, double t, TimeRange w,
       QStringList streams) -> QCoro::Task<void> {
        auto playing = player->play(t, w, streams);
        // Read after play() has been called, since a QCoro task runs up to its first suspension
        // right away, and before the await, so that a play or stop arriving meanwhile shows as a
        // different number.
        const quint64 generation = player->generation();
        co_await std::move(playing);
        if (!self || !player) co_return;
        // A composition that failed leaves nothing loaded; unless a newer play or a stop
        // took over meanwhile, the clock must not go on claiming that something plays.
        if (player->generation() == generation && !player->isLoaded()) {
            self->playback_->setIsPlaying(false);
            self->playback_->setPlayhead(std::nullopt);
        }
    }(QPointer<PrepareModel>(this), QPointer<PreviewPlayer>(player_), time, w, streams);
}

void PrepareModel::togglePlayback() {
    if (playback_->isPlaying()) {
        if (player_) player_->stop();
        playback_->setIsPlaying(false);
        playback_->setPlayhead(std::nullopt);
        return;
    }
    // Stopping clears the playhead, so play after stop begins at the start of the selection unless
    // a playhead has been set since.
    playFrom(playback_->playhead().value_or(selection().lower), std::nullopt);
}

} // namespace vt
