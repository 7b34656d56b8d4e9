#include "VellumtapeCore/Prepare/SegmentListFrames.h"

#include "VellumtapeCore/Prepare/SelectionSet.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

using Kind = SegmentListLayout::RowKind;
using Axis = SpanFrame::Axis;

bool closedOverlap(TimeRange a, TimeRange b) { return a.lower <= b.upper && a.upper >= b.lower; }

} // namespace

void SegmentListFrames::update(const SegmentListLayout& layout, const QList<TimeRange>& selections) {
    frames_.clear();
    railFrames_.clear();
    const auto& c = layout.columns();
    const double left = SegmentListLayout::padding + SegmentListLayout::gutter;
    const double rowWidth = std::max(0.0, layout.width() - SegmentListLayout::padding - left);
    const auto rowRect = [&](const SegmentListLayout::Row& r) { return QRectF(left, r.y, rowWidth, r.height); };
    const auto waveRect = [&](const SegmentListLayout::Row& r) {
        return QRectF(c.wave, r.y, SegmentListLayout::waveWidth, r.height);
    };
    for (const SegmentListLayout::Row& r : layout.rows()) {
        switch (r.kind) {
        case Kind::segment:
            frames_.append({r.range, rowRect(r), Axis::none, true, r.id});
            frames_.append({r.range, waveRect(r), Axis::vertical, false, {}});
            for (const auto& l : r.lines) frames_.append({l.span, QRectF(c.text, l.y, c.textWidth, l.height), Axis::none, false, {}});
            break;
        case Kind::groupHeader:
            frames_.append({r.range, rowRect(r), Axis::none, !r.expanded, r.id});
            if (!r.expanded) frames_.append({r.range, waveRect(r), Axis::vertical, false, {}});
            break;
        case Kind::slice:
            frames_.append({r.range, rowRect(r), Axis::vertical, true, r.id});
            break;
        case Kind::gap:
            frames_.append({r.range, rowRect(r), Axis::vertical, false, {}});
            break;
        default:
            break;
        }
    }
    indexLines();
    for (const SegmentListLayout::Row& r : layout.rows()) {
        const QRectF cell(c.rail, r.y, SegmentListLayout::railWidth, r.height);
        switch (r.kind) {
        case Kind::segment:
            for (const RailPiece& piece : railPieces(r.range, cell))
                railFrames_.append({piece.range, QRectF(c.rail, r.y + piece.y0, cell.width(), piece.y1 - piece.y0),
                                    Axis::vertical, false, {}});
            break;
        case Kind::gap:
            if (!SelectionSet::overlaps(selections, r.range)) break;
            [[fallthrough]];
        case Kind::groupHeader:
        case Kind::slice:
            railFrames_.append({r.range, cell, Axis::vertical, false, {}});
            break;
        default:
            break;
        }
    }
}

void SegmentListFrames::setFrames(QList<SpanFrame> frames, QList<SpanFrame> railFrames) {
    frames_ = std::move(frames);
    railFrames_ = std::move(railFrames);
    indexLines();
}

void SegmentListFrames::indexLines() {
    lineIndex_.clear();
    for (const SpanFrame& f : frames_)
        if (f.axis == Axis::none && !f.connect) lineIndex_.append(f);
    std::stable_sort(lineIndex_.begin(), lineIndex_.end(),
                     [](const SpanFrame& a, const SpanFrame& b) { return a.range.lower < b.range.lower; });
}

QList<SpanFrame> SegmentListFrames::lineFrames(TimeRange range, const QRectF& box) const {
    auto it = std::lower_bound(lineIndex_.cbegin(), lineIndex_.cend(), range.lower,
                               [](const SpanFrame& f, double t) { return f.range.lower < t; });
    QList<SpanFrame> result;
    for (; it != lineIndex_.cend() && it->range.lower <= range.upper; ++it)
        if (it->rect.bottom() > box.top() && it->rect.top() < box.bottom()) result.append(*it);
    std::stable_sort(result.begin(), result.end(),
                     [](const SpanFrame& a, const SpanFrame& b) { return a.rect.top() < b.rect.top(); });
    return result;
}

RowTimeMap SegmentListFrames::timeMap(TimeRange range, const QRectF& box) const {
    QList<std::pair<double, double>> lines;
    for (const SpanFrame& f : lineFrames(range, box)) lines.append({f.rect.top() - box.top(), f.range.lower});
    return RowTimeMap(range, box.height(), lines);
}

namespace {

// y of a time down a box whose line frames are `lines` (top to bottom).
double snappedY(double t, TimeRange range, const QRectF& box, const QList<SpanFrame>& lines) {
    const double h = box.height();
    if (t <= range.lower) return 0;
    if (t >= range.upper) return h;
    if (lines.isEmpty()) return (t - range.lower) / std::max(range.length(), 0.001) * h;
    for (const SpanFrame& f : lines)
        if (f.range.lower >= t) return std::clamp(f.rect.top() - box.top(), 0.0, h);
    return h;
}

} // namespace

double SegmentListFrames::alignedY(double t, TimeRange range, const QRectF& box) const {
    return snappedY(t, range, box, lineFrames(range, box));
}

QList<std::pair<double, double>> SegmentListFrames::alignedFill(const QList<TimeRange>& pieces, TimeRange range,
                                                                const QRectF& box) const {
    const QList<SpanFrame> lines = lineFrames(range, box);
    QList<std::pair<double, double>> result;
    for (const TimeRange& piece : pieces) {
        const double top = snappedY(piece.lower, range, box, lines);
        result.append({top, std::max(snappedY(piece.upper, range, box, lines) - top, 2.0)});
    }
    return result;
}

QList<std::pair<double, double>> SegmentListFrames::partialFill(const QList<TimeRange>& pieces, TimeRange range,
                                                                double height) {
    const double span = std::max(range.length(), 0.001);
    QList<std::pair<double, double>> result;
    for (const TimeRange& piece : pieces) {
        const double top = (piece.lower - range.lower) / span * height;
        result.append({top, std::max((piece.upper - range.lower) / span * height - top, 2.0)});
    }
    return result;
}

QList<SegmentListFrames::RailPiece> SegmentListFrames::railPieces(TimeRange range, const QRectF& box) const {
    const QList<SpanFrame> lines = lineFrames(range, box);
    const double h = box.height();
    QList<RailPiece> result;
    std::optional<std::pair<double, double>> open; // start time, y0
    for (const TimeRange& slice : SegmentListItems::slices(range, railStep)) {
        if (!open) open = std::pair{slice.lower, snappedY(slice.lower, range, box, lines)};
        const double y1 = snappedY(slice.upper, range, box, lines);
        if (y1 - open->second >= railMinPiece) {
            result.append({{open->first, slice.upper}, open->second, y1});
            open.reset();
        }
    }
    if (open) {
        if (!result.isEmpty()) result.last() = {{result.last().range.lower, range.upper}, result.last().y0, h};
        else result.append({{open->first, range.upper}, open->second, h});
    }
    if (result.isEmpty()) result.append({range, 0, h});
    return result;
}

std::optional<double> SegmentListFrames::listY(double t) const {
    for (const SpanFrame& f : frames_) {
        if (!f.connect || !f.range.contains(t)) continue;
        return f.rect.top() + (t - f.range.lower) / std::max(f.range.length(), 0.001) * f.rect.height();
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> SegmentListFrames::verticalSpan(const MeetingEvent& event,
                                                                         TimeRange bounds) const {
    std::optional<double> top, bottom;
    for (const SpanFrame& f : frames_) {
        if (!f.connect || !closedOverlap(f.range, {event.start, event.end})) continue;
        top = top ? std::min(*top, f.rect.top()) : f.rect.top();
        bottom = bottom ? std::max(*bottom, f.rect.bottom()) : f.rect.bottom();
    }
    if (!top) return std::nullopt;
    const double y0 = listY(std::max(event.start, bounds.lower)).value_or(*top);
    const double y1 = listY(std::min(event.end, bounds.upper)).value_or(*bottom);
    return std::pair{y0, std::max(y1 - y0, minBarHeight)};
}

QList<SegmentListFrames::EventBar> SegmentListFrames::eventBars(const QList<MeetingEvent>& events,
                                                                TimeRange bounds) const {
    QList<EventBar> bars;
    for (const MeetingEvent& e : events)
        if (const auto span = verticalSpan(e, bounds)) bars.append({e, 0, span->first, 0, span->second});
    std::stable_sort(bars.begin(), bars.end(), [](const EventBar& a, const EventBar& b) { return a.minY < b.minY; });
    QList<double> laneBottoms;
    QList<qsizetype> lanes;
    for (const EventBar& bar : bars) {
        qsizetype lane = 0;
        while (lane < laneBottoms.size() && laneBottoms[lane] > bar.minY + 1) ++lane;
        if (lane == laneBottoms.size()) laneBottoms.append(0);
        laneBottoms[lane] = bar.minY + bar.height;
        lanes.append(lane);
    }
    const double width = bandWidth / double(std::max<qsizetype>(laneBottoms.size(), 1));
    for (qsizetype i = 0; i < bars.size(); ++i) {
        bars[i].width = width;
        bars[i].x = double(lanes[i]) * width;
    }
    return bars;
}

QList<SegmentListFrames::Tick> SegmentListFrames::gutterTicks(TimeRange bounds) const {
    QList<Tick> ticks;
    for (double t = std::ceil(bounds.lower / tickStep) * tickStep; t < bounds.upper; t += tickStep) {
        const std::optional<double> y = listY(t);
        if (!y || (!ticks.isEmpty() && *y < ticks.last().y + tickMinGap)) continue;
        ticks.append({t, *y});
    }
    return ticks;
}

QList<SegmentListFrames::EdgeMarker> SegmentListFrames::edgeMarkers(const QList<TimeRange>& selections,
                                                                    const QList<SpeechSegment>& segments,
                                                                    const SegmentListItems::LinesBySegment& lines) {
    QList<TimeRange> text;
    for (const SpeechSegment& s : segments)
        if (!lines.value(s.id).isEmpty()) text.append(s.range);
    const auto inText = [&](double t) {
        return std::any_of(text.cbegin(), text.cend(), [t](TimeRange r) { return r.contains(t); });
    };
    QList<EdgeMarker> markers;
    for (qsizetype i = 0; i < selections.size(); ++i) {
        const QString n = QString::number(i);
        if (!inText(selections[i].lower)) markers.append({QStringLiteral("start-") + n, selections[i].lower});
        if (!inText(selections[i].upper)) markers.append({QStringLiteral("end-") + n, selections[i].upper});
    }
    return markers;
}

std::optional<MeetingEvent> SegmentListFrames::coveringEvent(const QList<MeetingEvent>& events,
                                                             const SpeechSegment& segment) {
    for (const MeetingEvent& e : events)
        if (closedOverlap({e.start, e.end}, segment.speech)) return e;
    return std::nullopt;
}

std::optional<SpanFrame> SegmentListFrames::hitFrame(QPointF p) const {
    const auto inside = [&](const QRectF& r) {
        return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
    };
    const SpanFrame* best = nullptr;
    for (const SpanFrame& f : frames_) {
        if (!inside(f.rect)) continue;
        if (!best || f.rect.height() < best->rect.height() ||
            (f.rect.height() == best->rect.height() && best->axis == Axis::none && f.axis != Axis::none))
            best = &f;
    }
    if (best) return *best;
    for (const SpanFrame& f : frames_)
        if (!best || std::abs(f.rect.center().y() - p.y()) < std::abs(best->rect.center().y() - p.y())) best = &f;
    if (best) return *best;
    return std::nullopt;
}

TimeRange SegmentListFrames::resolve(const SpanFrame& frame, QPointF p) const {
    const QRectF& r = frame.rect;
    if (frame.axis == Axis::horizontal && r.width() > 0) {
        double f = (p.x() - r.left()) / r.width();
        f = std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
        const double t = frame.range.lower + frame.range.length() * f;
        return {t, t};
    }
    if (frame.axis == Axis::vertical && r.height() > 0) {
        const double t = timeMap(frame.range, r).time(p.y() - r.top());
        return {t, t};
    }
    return frame.range;
}

std::optional<TimeRange> SegmentListFrames::railRange(double y) const {
    for (const SpanFrame& f : railFrames_)
        if (f.rect.top() <= y && y <= f.rect.bottom()) return f.range;
    return rowRange(y);
}

std::optional<TimeRange> SegmentListFrames::rowRange(double y) const {
    const SpanFrame* nearest = nullptr;
    for (const SpanFrame& f : frames_) {
        if (!f.connect) continue;
        if (f.rect.top() <= y && y <= f.rect.bottom()) return f.range;
        if (!nearest || std::abs(f.rect.center().y() - y) < std::abs(nearest->rect.center().y() - y)) nearest = &f;
    }
    if (nearest) return nearest->range;
    return std::nullopt;
}

SegmentListFrames::BarText SegmentListFrames::barText(double barHeight, double timeLine, double titleLine) {
    BarText out;
    const double underTime = barPadding + timeLine + barTitleGap;
    const double room = barHeight - barPadding - underTime;
    if (titleLine > 0 && room >= titleLine) {
        out.titleTop = underTime;
        out.titleLines = std::min(barTitleMaxLines, int(std::floor(room / titleLine)));
        return out;
    }
    out.timeRow = false;
    out.titleTop = std::max(0.0, (barHeight - titleLine) / 2);
    return out;
}

} // namespace vt
