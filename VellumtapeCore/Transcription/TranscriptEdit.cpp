/*
 * Turns a set of deleted line ids into audio cuts and maps times across them. cutRanges groups the
 * deleted lines with excludedGroups and pads each run; its result has the form that keptRanges
 * takes to find the remaining audio and shifted takes to move a time into the trimmed audio. The
 * functions keep no state, and a group's indices hold only for the utterance list it was built
 * from.
 */
#include "VellumtapeCore/Transcription/TranscriptEdit.h"

#include <algorithm>
#include <cmath>

namespace vt {

QList<TranscriptEdit::ExcludedGroup> TranscriptEdit::excludedGroups(const QList<Utterance>& utterances,
                                                                     const QSet<QUuid>& excluded) {
    QList<ExcludedGroup> groups;
    if (excluded.isEmpty() || utterances.isEmpty()) return groups;
    qsizetype i = 0;
    while (i < utterances.size()) {
        if (!excluded.contains(utterances[i].id)) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < utterances.size() && excluded.contains(utterances[j].id)) ++j;
        // The run is maximal, so lines i - 1 and j, where they exist, are kept ones; cutRanges
        // relies on this.
        groups.append({utterances[i].id, i, j, utterances[i].start, utterances[j - 1].end});
        i = j;
    }
    return groups;
}

QSet<QUuid> TranscriptEdit::restoring(const QSet<QUuid>& excluded, const ExcludedGroup& group,
                                      const QList<Utterance>& utterances) {
    QSet<QUuid> out = excluded;
    for (qsizetype i = std::max<qsizetype>(group.lower, 0); i < std::min(group.upper, utterances.size()); ++i)
        out.remove(utterances[i].id);
    return out;
}

QList<TimeRange> TranscriptEdit::cutRanges(const QList<Utterance>& utterances, const QSet<QUuid>& excluded,
                                           double duration) {
    QList<TimeRange> cuts;
    for (const ExcludedGroup& g : excludedGroups(utterances, excluded)) {
        double lower = g.start - boundaryPadding;
        // The padding stops at the kept neighbours: a deleted line from 10.0 to 12.0 between lines
        // ending at 9.95 and starting at 12.5 gives the cut 9.95 to 12.15.
        if (g.lower > 0) lower = std::max(lower, utterances[g.lower - 1].end);
        double upper = g.end + boundaryPadding;
        if (g.upper < utterances.size()) upper = std::min(upper, utterances[g.upper].start);
        lower = std::max(lower, 0.0);
        if (duration > 0) upper = std::min(upper, duration);
        if (lower < upper) cuts.append({lower, upper});
    }
    return cuts;
}

QList<TimeRange> TranscriptEdit::keptRanges(double duration, const QList<TimeRange>& cuts) {
    if (!(duration > 0)) return {}; // NaN included
    if (cuts.isEmpty()) return {{0, duration}};
    QList<TimeRange> sorted = cuts;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
    QList<TimeRange> pieces;
    double cursor = 0;
    for (const TimeRange& cut : sorted) {
        if (cursor < cut.lower) pieces.append({cursor, std::min(cut.lower, duration)});
        // The maximum keeps the cursor from moving back in nested cuts: with a duration of 10,
        // cuts 2 to 4 and 3 to 5 leave 0 to 2 and 5 to 10.
        cursor = std::max(cursor, cut.upper);
    }
    if (cursor < duration) pieces.append({cursor, duration});
    QList<TimeRange> out;
    for (const TimeRange& p : pieces)
        if (p.lower < p.upper) out.append(p);
    return out;
}

double TranscriptEdit::shifted(double t, const QList<TimeRange>& cuts) {
    QList<TimeRange> before;
    for (const TimeRange& cut : cuts)
        if (cut.upper <= t) before.append(cut);
    std::sort(before.begin(), before.end(), [](const TimeRange& a, const TimeRange& b) { return a.lower < b.lower; });
    // Length of the union: overlapping cuts remove the same audio only once.
    double removed = 0;
    double reach = -INFINITY;
    for (const TimeRange& cut : before) {
        // Only the part past the reach counts: for t = 10, cuts 2 to 4 and 3 to 5 remove 2 and
        // then 1, so the result is 7.
        const double from = std::max(cut.lower, reach);
        if (cut.upper > from) removed += cut.upper - from;
        reach = std::max(reach, cut.upper);
    }
    const double result = t - removed;
    if (std::isnan(result) || result < 0) return 0;
    return result;
}

} // namespace vt
