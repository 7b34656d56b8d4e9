#pragma once

#include "Audio/BootTime.h"
#include "Audio/ChunkFile.h"

#include <QList>

#include <optional>

namespace vt {

// Where chunks lie in real time. A chunk's name holds the wall clock of its opening, and
// the wall clock steps (set by hand, corrected by the network, read from a hardware clock
// kept in local time): a chunk opened after a step would lie hours away from the one
// before it, or inside it. Chunks that carry a boot-clock reading of their opening are
// placed by the time that really passed between them instead, on the wall clock as it is
// now, so that "the last N minutes" before now holds what was recorded in them.
//
// Chunks of one boot are placed by the wall clock of the latest moment known of that boot:
// now for this boot, the newest chunk for an earlier one. A boot-clock reading says nothing
// across a reboot: chunks of different boots, and chunks without a reading, keep what
// their names say.
class ChunkTimeline {
public:
    // The two clocks read at one moment.
    struct Reading {
        double wall = 0;              // seconds since 1970
        std::optional<BootTime> boot; // nothing where the boot clock cannot be read
        static Reading now();
        friend bool operator==(const Reading&, const Reading&) = default;
    };

    // Differences between the two clocks below this are no step: a name holds whole
    // milliseconds, and the clocks are read one after the other.
    static constexpr double stepThreshold = 0.05;

    // Sets the `start` of each chunk whose reading `stamps` holds (same order) to where it
    // lies on the wall clock of `now`, in whole milliseconds; the others stay as they are.
    // The list's order is not changed.
    static void place(QList<ChunkFile>& chunks, const QList<std::optional<BootTime>>& stamps, const Reading& now);

    // `now` with its wall clock run on from `anchor` by the real time passed since: the wall
    // clock as it would read had it not stepped after `anchor`. `now` as it is across a
    // reboot, or where either reading lacks the boot clock.
    static Reading steadied(const Reading& anchor, const Reading& now);
    // How far the wall clock stepped between `anchor` and `now`, in whole milliseconds;
    // 0 below the threshold and wherever `steadied` leaves `now` as it is.
    static double stepSince(const Reading& anchor, const Reading& now);
};

} // namespace vt
