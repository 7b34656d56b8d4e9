#pragma once

#include "VellumtapeCore/Audio/PreviewLine.h"
#include "VellumtapeCore/Audio/SpeechSegments.h"
#include "VellumtapeCore/Audio/TimeRange.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vt {

// One minute slice of a quiet stretch, with the row identifier it carries in the list.
struct QuietSlice {
    TimeRange range;
    QString id;
    friend bool operator==(const QuietSlice&, const QuietSlice&) = default;
};

// One entry of the segment list: a transcript segment, a collapsible group of them, a
// stretch of recorded audio without transcript text, or a stretch in which nothing was
// recorded. Times in seconds since 1970.
struct SegmentListItem {
    enum class Kind { segment, group, quiet, gap };

    Kind kind = Kind::quiet;
    TimeRange range;                // the segment's padded range for a segment item
    QList<SpeechSegment> segments;  // one for a segment, the run for a group, the silent
                                    // segments overlapping a quiet stretch, none for a gap
    QString id;                     // unique within one list
    QList<QuietSlice> slices;       // quiet items only: the minute slices shown as rows

    friend bool operator==(const SegmentListItem&, const SegmentListItem&) = default;
};

// Turns the rewound stretch's speech segments, preview lines and recorded spans into the
// rows of the segment list. Pure functions.
struct SegmentListItems {
    static constexpr double shortSilence = 30;  // shorter silences between transcript rows are not shown
    static constexpr double gapMinimum = 600;   // shortest unrecorded stretch shown as a gap
    static constexpr double dropTail = 0.5;     // remainders this short are not shown
    static constexpr qint64 groupMinLines = 10; // runs with this many lines fold into a group
    static constexpr double sliceStep = 60;     // quiet time is shown in whole clock minutes

    using LinesBySegment = QHash<qint64, QList<PreviewLine>>;

    // The list in time order, grouped, with unique identifiers (see `uniqued`).
    static QList<SegmentListItem> items(TimeRange bounds, const QList<TimeRange>& recordedSpans,
                                        const QList<SpeechSegment>& speechSegments, const LinesBySegment& lines);
    // Folds runs of segment items carrying at least `groupMinLines` lines into group items.
    static QList<SegmentListItem> grouped(const QList<SegmentListItem>& items, const LinesBySegment& lines);

    static QList<PreviewLine> transcriptLines(const SpeechSegment& segment, const LinesBySegment& lines);
    static QList<TimeRange> slices(TimeRange range, double step);
    static QList<TimeRange> quietSlices(TimeRange range) { return slices(range, sliceStep); }
    static QString sliceID(TimeRange slice);
    static QString gapText(TimeRange range);

    // Makes every item and slice identifier unique over the list: identifiers are built
    // from whole seconds, so a hole shorter than a second before a recorded stretch can
    // give two rows the same one. The later of two equal identifiers gets "-2" (then
    // "-3", …), which depends only on the list, so it is the same on every rebuild.
    static void uniqued(QList<SegmentListItem>& items);
};

} // namespace vt
