#pragma once

#include <QList>

#include <optional>

namespace vt {

// Runs of consecutive rows of the segment list that together carry enough transcript
// lines to be shown as one group.
struct SpeechRuns {
    struct IndexRange {
        qsizetype lower = 0; // first row
        qsizetype upper = 0; // one past the last row
        friend bool operator==(const IndexRange&, const IndexRange&) = default;
    };

    // `lineCounts` has one entry per row, absent for rows that are not speech segments
    // (they end a run and never belong to one).
    static QList<IndexRange> groups(const QList<std::optional<qint64>>& lineCounts, qint64 minLines);
};

} // namespace vt
