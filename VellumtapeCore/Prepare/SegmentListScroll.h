#pragma once

#include "VellumtapeCore/Prepare/SegmentListLayout.h"

#include <QSet>
#include <QString>

#include <limits>
#include <optional>

namespace vt {

// The scrolling rules of the segment list, apart from any widget: telling the user's
// scrolling from the list's own, when reaching the top loads older audio, which row keeps
// its place when rows change above it, and which expanded group has its header pinned.
struct SegmentListScroll {
    static constexpr double ownScrollSettle = 0.3; // s after a scroll the list made itself
    static constexpr double userScrollMinimum = 0.5; // pt an offset must move to count
    static constexpr double extendBackReach = 8;     // pt from the top that loads older audio

    struct State {
        double scrollOffset = 0;
        double lastProgrammaticScroll = -std::numeric_limits<double>::infinity(); // s
        bool userScrolled = false; // never reset
    };

    // Takes a new offset at time `now` (s); returns whether it counts as the user's scroll.
    static bool takeOffset(State& state, double offset, double now);
    static bool shouldExtendBack(const State& state, double offset, bool draggedRange,
                                 std::optional<double> earliestArchived, double boundsLower, bool extendingBack);

    // What the list knows of the preview lines still to come. The first scroll to the
    // selection waits for them (so that it lands on rows of their final height) only while
    // some can come; without them it scrolls with the speech segments alone.
    struct PreviewOutlook {
        bool enabled = false;      // preview text is on for the window
        bool read = false;         // the stored transcript was read, or a run over the window ended
        bool busy = false;         // a run over the window is under way
        bool failed = false;       // that run failed
        qsizetype pending = 0;     // chunks of the window still waiting for their transcript
        bool modelAtWork = true;   // the transcriber has its model or is loading it (not: none
                                   // yet, downloading, failed)
    };
    static bool previewMayCome(const PreviewOutlook& outlook);

    // The row to keep in place across a change: the topmost row carrying the time axis
    // whose top lies in offset − 1 … offset + viewport, and where in the free space of the
    // viewport its top stands (0 = top).
    struct Anchor {
        QString id;
        double fraction = 0;
        friend bool operator==(const Anchor&, const Anchor&) = default;
    };
    static std::optional<Anchor> keepViewAnchor(const SegmentListLayout& layout, double offset, double viewportHeight);

    // The expanded group whose header scrolled above `viewportTop` while more than a
    // header's height of its rows remains below it.
    static std::optional<QString> pinnedGroup(const SegmentListLayout& layout, const QSet<QString>& expanded,
                                              double viewportTop);
};

} // namespace vt
