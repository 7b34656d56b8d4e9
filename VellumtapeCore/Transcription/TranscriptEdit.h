#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Transcription/Utterance.h"

#include <QList>
#include <QSet>
#include <QUuid>

namespace vt {

// Deleted transcript lines and the audio cuts that follow from them. Deleting keeps the
// utterance list as it is beside a set of deleted ids; when audio or text leaves the
// session the deletions become cuts, and the times of the remaining lines are shifted
// to match the trimmed audio. Times are seconds from the start of the untrimmed audio.
struct TranscriptEdit {
    // How far a cut reaches beyond its deleted lines, where the neighbouring lines allow.
    static constexpr double boundaryPadding = 0.15;

    // One run of consecutive deleted lines, shown as one gap row.
    struct ExcludedGroup {
        QUuid id;           // the id of the run's first line
        qsizetype lower = 0; // indices [lower, upper) of the run in the utterance list
        qsizetype upper = 0;
        double start = 0;   // start of the first line
        double end = 0;     // end of the last line

        qsizetype count() const { return upper - lower; }
        friend bool operator==(const ExcludedGroup&, const ExcludedGroup&) = default;
    };

    static QList<ExcludedGroup> excludedGroups(const QList<Utterance>& utterances, const QSet<QUuid>& excluded);
    // The set without the ids of the group's lines.
    static QSet<QUuid> restoring(const QSet<QUuid>& excluded, const ExcludedGroup& group,
                                 const QList<Utterance>& utterances);
    // The audio cut for each group, padded and held off the kept neighbours, within
    // 0…duration (no upper bound when the duration is 0 or less).
    static QList<TimeRange> cutRanges(const QList<Utterance>& utterances, const QSet<QUuid>& excluded, double duration);
    // What remains of 0…duration once the cuts are removed; overlapping cuts act as one.
    static QList<TimeRange> keptRanges(double duration, const QList<TimeRange>& cuts);
    // The time t of the untrimmed audio in the trimmed audio: t less the length of the
    // union of the cuts that end at or before t (overlapping cuts count once), never below 0.
    static double shifted(double t, const QList<TimeRange>& cuts);
};

} // namespace vt
