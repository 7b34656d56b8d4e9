#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Prepare/RowTimeMap.h"
#include "VellumtapeCore/Prepare/SegmentListLayout.h"
#include "VellumtapeCore/Prepare/SpanFrame.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace vt {

// The frames of every row, line, wave and rail cell of a laid-out segment list, and what
// the list derives from them: the time axis down the list, the calendar bars and ticks in
// the gutter, the selection edge markers, the hit test of a click and the rail's cells.
// Widget-free, so the painted list and its tests share it.
class SegmentListFrames {
public:
    static constexpr double bandX = 6;         // the event band inside the gutter
    static constexpr double bandWidth = 112;
    static constexpr double minBarHeight = 24;
    static constexpr double tickStep = 300;    // five wall-clock minutes
    static constexpr double tickMinGap = 14;   // ticks closer than this to the previous one are dropped
    static constexpr double tickX = 118;
    static constexpr double tickWidth = 50;
    static constexpr double dividerX = 167;
    static constexpr double railStep = 60;     // a segment row's rail is cut at whole minutes ...
    static constexpr double railMinPiece = 15; // ... into pieces at least this high

    struct EventBar {
        MeetingEvent event;
        double x = 0; // inside the band
        double minY = 0;
        double width = 0;
        double height = 0;
    };
    // How an event bar holds its text, measured from the bar's top: the start time above
    // the title when both fit under the padding, else the title alone on one line centred
    // in the bar (a short meeting keeps its name readable). The title gets the whole lines
    // that fit, at most six, and never less than one.
    struct BarText {
        bool timeRow = true;
        double titleTop = 0;
        int titleLines = 1;
        friend bool operator==(const BarText&, const BarText&) = default;
    };
    static constexpr double barPadding = 5;
    static constexpr double barTitleGap = 3; // under the time row
    static constexpr int barTitleMaxLines = 6;
    static BarText barText(double barHeight, double timeLine, double titleLine);

    struct Tick {
        double time = 0;
        double y = 0;
        friend bool operator==(const Tick&, const Tick&) = default;
    };
    struct EdgeMarker {
        QString key; // "start-<i>" or "end-<i>" for selection piece i
        double time = 0;
        friend bool operator==(const EdgeMarker&, const EdgeMarker&) = default;
    };
    // One cell of a segment row's rail column, y measured from the column's top.
    struct RailPiece {
        TimeRange range;
        double y0 = 0;
        double y1 = 0;
        friend bool operator==(const RailPiece&, const RailPiece&) = default;
    };

    // Takes the frames of `layout`'s rows, in row order. Gap rows carry a rail cell only
    // while they overlap `selections`.
    void update(const SegmentListLayout& layout, const QList<TimeRange>& selections);
    // Replaces every frame by hand (tests, and frames not from a layout).
    void setFrames(QList<SpanFrame> frames, QList<SpanFrame> railFrames = {});

    const QList<SpanFrame>& frames() const { return frames_; }
    const QList<SpanFrame>& lineIndex() const { return lineIndex_; }
    const QList<SpanFrame>& railFrames() const { return railFrames_; }

    // The line frames inside a row's box, top to bottom.
    QList<SpanFrame> lineFrames(TimeRange range, const QRectF& box) const;
    RowTimeMap timeMap(TimeRange range, const QRectF& box) const;
    // Where a time stands down a row's box: snapped to the top of the first line that
    // starts at or after it, in proportion to time when the row has no lines.
    double alignedY(double t, TimeRange range, const QRectF& box) const;
    // Selection pieces down a row's box as (top, height) from the box's top.
    QList<std::pair<double, double>> alignedFill(const QList<TimeRange>& pieces, TimeRange range,
                                                 const QRectF& box) const;
    static QList<std::pair<double, double>> partialFill(const QList<TimeRange>& pieces, TimeRange range,
                                                        double height);
    QList<RailPiece> railPieces(TimeRange range, const QRectF& box) const;

    std::optional<double> listY(double t) const;
    std::optional<std::pair<double, double>> verticalSpan(const MeetingEvent& event, TimeRange bounds) const;
    QList<EventBar> eventBars(const QList<MeetingEvent>& events, TimeRange bounds) const;
    QList<Tick> gutterTicks(TimeRange bounds) const;
    // Edges of the selection pieces that fall outside every segment with preview text.
    static QList<EdgeMarker> edgeMarkers(const QList<TimeRange>& selections, const QList<SpeechSegment>& segments,
                                         const SegmentListItems::LinesBySegment& lines);
    static std::optional<MeetingEvent> coveringEvent(const QList<MeetingEvent>& events, const SpeechSegment& segment);

    std::optional<SpanFrame> hitFrame(QPointF p) const;
    TimeRange resolve(const SpanFrame& frame, QPointF p) const;

    std::optional<TimeRange> railRange(double y) const;
    std::optional<TimeRange> rowRange(double y) const;

private:
    void indexLines();

    QList<SpanFrame> frames_;
    QList<SpanFrame> lineIndex_;
    QList<SpanFrame> railFrames_;
};

} // namespace vt
