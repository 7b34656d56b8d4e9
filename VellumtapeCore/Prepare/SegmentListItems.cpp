#include "VellumtapeCore/Prepare/SegmentListItems.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

#include "VellumtapeCore/Audio/SpeechRuns.h"

namespace vt {

namespace {

QString wholeSeconds(double t) { return QString::number(static_cast<qint64>(t)); }

SegmentListItem quietItem(TimeRange range, QList<SpeechSegment> segments = {}) {
    SegmentListItem item;
    item.kind = SegmentListItem::Kind::quiet;
    item.range = range;
    item.segments = std::move(segments);
    item.id = QStringLiteral("quiet-") + wholeSeconds(range.lower);
    for (const TimeRange& s : SegmentListItems::quietSlices(range)) item.slices.append({s, SegmentListItems::sliceID(s)});
    return item;
}

SegmentListItem gapItem(TimeRange range) {
    SegmentListItem item;
    item.kind = SegmentListItem::Kind::gap;
    item.range = range;
    item.id = QStringLiteral("gap-") + wholeSeconds(range.lower);
    return item;
}

SegmentListItem segmentItem(const SpeechSegment& segment) {
    SegmentListItem item;
    item.kind = SegmentListItem::Kind::segment;
    item.range = segment.range;
    item.segments = {segment};
    item.id = QStringLiteral("seg-") + QString::number(segment.id);
    return item;
}

// Adds the quiet and gap items for the stretch from `position` up to `until`.
void flushQuiet(QList<SegmentListItem>& out, QList<SpeechSegment>& heldBack, double position, double until,
                const QList<TimeRange>& recordedSpans) {
    const double a = position;
    const double x = until;
    if (a >= x) return;
    if (heldBack.isEmpty() && x - a < SegmentListItems::shortSilence) return;
    double c = a;
    for (const TimeRange& span : recordedSpans) {
        if (!(span.upper > a && span.lower < x)) continue;
        const double d = std::max(span.lower, a);
        if (d - c >= SegmentListItems::gapMinimum) out.append(gapItem({c, d}));
        else if (c < d) out.append(quietItem({c, d}));
        const double next = std::min(x, span.upper);
        QList<SpeechSegment> inside;
        for (const SpeechSegment& s : heldBack)
            if (s.range.lower <= next && s.range.upper >= d) inside.append(s);
        out.append(quietItem({d, next}, std::move(inside)));
        c = next;
    }
    if (x - c >= SegmentListItems::gapMinimum) out.append(gapItem({c, x}));
    else if (x > c + SegmentListItems::dropTail) out.append(quietItem({c, x}));
    heldBack.clear();
}

} // namespace

QList<SegmentListItem> SegmentListItems::items(TimeRange bounds, const QList<TimeRange>& recordedSpans,
                                               const QList<SpeechSegment>& speechSegments, const LinesBySegment& lines) {
    QList<SegmentListItem> out;
    QList<SpeechSegment> heldBack;
    // Before the first moment ever recorded (the very start of the buffer) there is nothing
    // to tell apart: the list starts there, not with a "녹음 없음" band for a time the
    // program never recorded. Holes after it are shown as they are.
    double position = bounds.lower;
    if (!recordedSpans.isEmpty()) {
        const auto first = std::min_element(recordedSpans.cbegin(), recordedSpans.cend(),
                                            [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
        position = std::clamp(first->lower, bounds.lower, bounds.upper);
    }
    for (const SpeechSegment& segment : speechSegments) {
        const auto it = lines.constFind(segment.id);
        if (it == lines.constEnd() || it->isEmpty()) {
            heldBack.append(segment);
            continue;
        }
        flushQuiet(out, heldBack, position, segment.range.lower, recordedSpans);
        out.append(segmentItem(segment));
        position = segment.range.upper;
    }
    flushQuiet(out, heldBack, position, bounds.upper, recordedSpans);
    QList<SegmentListItem> result = grouped(out, lines);
    uniqued(result);
    return result;
}

QList<SegmentListItem> SegmentListItems::grouped(const QList<SegmentListItem>& items, const LinesBySegment& lines) {
    QList<std::optional<qint64>> counts;
    counts.reserve(items.size());
    for (const SegmentListItem& item : items) {
        if (item.kind == SegmentListItem::Kind::segment && !item.segments.isEmpty())
            counts.append(lines.value(item.segments.first().id).size());
        else
            counts.append(std::nullopt);
    }
    const QList<SpeechRuns::IndexRange> runs = SpeechRuns::groups(counts, groupMinLines);
    if (runs.isEmpty()) return items;
    QList<SegmentListItem> out;
    qsizetype i = 0;
    for (const SpeechRuns::IndexRange& run : runs) {
        while (i < run.lower) out.append(items[i++]);
        SegmentListItem group;
        group.kind = SegmentListItem::Kind::group;
        for (; i < run.upper; ++i) group.segments.append(items[i].segments);
        group.range = {group.segments.first().range.lower, group.segments.last().range.upper};
        group.id = QStringLiteral("group-") + QString::number(group.segments.first().id);
        out.append(std::move(group));
    }
    while (i < items.size()) out.append(items[i++]);
    return out;
}

void SegmentListItems::uniqued(QList<SegmentListItem>& items) {
    QSet<QString> used;
    const auto claim = [&used](QString& id) {
        if (used.contains(id)) {
            int n = 2;
            while (used.contains(id + QLatin1Char('-') + QString::number(n))) ++n;
            id += QLatin1Char('-') + QString::number(n);
        }
        used.insert(id);
    };
    for (SegmentListItem& item : items) {
        claim(item.id);
        // An expanded group shows its members under their own segment identifiers.
        if (item.kind == SegmentListItem::Kind::group)
            for (const SpeechSegment& s : item.segments) used.insert(QStringLiteral("seg-") + QString::number(s.id));
        for (QuietSlice& slice : item.slices) claim(slice.id);
    }
}

QList<PreviewLine> SegmentListItems::transcriptLines(const SpeechSegment& segment, const LinesBySegment& lines) {
    return lines.value(segment.id);
}

QList<TimeRange> SegmentListItems::slices(TimeRange range, double step) {
    QList<TimeRange> out;
    double lower = range.lower;
    const double upper = range.upper;
    if (!(lower < upper - dropTail) || step <= 0) return out;
    do {
        const double next = std::min(step * (std::floor(lower / step) + 1), upper);
        out.append({lower, next});
        lower = next;
    } while (lower < upper - dropTail);
    return out;
}

QString SegmentListItems::sliceID(TimeRange slice) { return QStringLiteral("slice-") + wholeSeconds(slice.lower); }

QString SegmentListItems::gapText(TimeRange range) {
    const double seconds = range.upper - range.lower;
    const double hours = seconds / 3600;
    const QString length = hours >= 1 ? QString::asprintf("%.0f", hours) + QStringLiteral("시간")
                                      : QString::number(static_cast<qint64>(seconds / 60)) + QStringLiteral("분");
    return QStringLiteral("녹음 없음 · ") + length;
}

} // namespace vt
