#pragma once

#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Audio/ChunkFile.h"

#include <QList>
#include <QStringList>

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
// across a reboot, but the order the boots ran in does: where it is known, each boot lies
// wholly before the next, whatever their names say (a clock set back at a reboot puts the
// new boot's names among the old one's; one set ahead while a boot ran puts its names after
// the next boot's). An earlier boot that would reach into the next is placed at another
// offset its own readings held (the other side of a step) where that ends in time, else
// moved back until it ends where the next begins. Chunks without a reading keep what their
// names say.
//
// A reading may be damaged (the attribute is anyone's to write). One that cannot be true of
// its chunk counts as none. One that could be true but that no other reading of its boot
// agrees with places its own chunk and nothing else: an earlier boot's latest moment is
// taken only from readings that agree with a neighbour's, and a boot known only from
// readings no other agrees with is not moved for the order of the boots (its chunks keep
// their names). A real step of the wall clock is shared by every chunk opened after it
// until the next one, and so agreed on by them (or, for the chunk written now, by the
// clocks now). Chunks placed by such lone readings come last: one that would share a
// stretch with another chunk of its folder (its stream) lies where its name says, or,
// where that is taken too, in the first stretch after its name that nothing holds, so a
// damaged reading never lays audio over audio, nor moves a chunk it alone places before
// its name to make room. A name after now cannot be true: such a chunk lies in the latest
// stretch before now that nothing holds.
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

    // What a chunk's place rests on.
    enum class Witness {
        name,         // its name: it has no reading that counts, or its boot has no agreeing ones
        ownReading,   // its own reading, which no neighbour's agrees with
        readings,     // its reading and a neighbour's of its boot (or, for this boot, the clocks now) agree
    };

    // Whether `stamp` can be true of a chunk whose name holds the wall clock `named`: a
    // possible reading, no later than this boot's clock `now` where it is of this boot, and
    // of a boot that began after 1970 on that wall clock (give or take a day of a clock
    // kept in local time): more seconds on the boot clock than on the wall clock since then
    // are no reading.
    static bool credible(const BootTime& stamp, double named, const Reading& now);

    // Sets the `start` of each chunk whose reading `stamps` holds (same order) to where it
    // lies on the wall clock of `now`, in whole milliseconds; the others stay as they are.
    // `order` names boots in the order they ran, oldest first: their chunks lie in that
    // order, the boot of `now` (else the last one named) where its readings put it. Boots it
    // does not name, and boots with no two readings that agree, are placed on their own.
    // Chunks as long as their `length` (what they hold). The list's order is not changed. Tells, in the
    // same order, what each place rests on.
    static QList<Witness> place(QList<ChunkFile>& chunks, const QList<std::optional<BootTime>>& stamps,
                                const Reading& now, const QStringList& order = {});

    // `now` with its wall clock run on from `anchor` by the real time passed since: the wall
    // clock as it would read had it not stepped after `anchor`. `now` as it is across a
    // reboot, or where either reading lacks the boot clock.
    static Reading steadied(const Reading& anchor, const Reading& now);
    // How far the wall clock stepped between `anchor` and `now`, in whole milliseconds;
    // 0 below the threshold and wherever `steadied` leaves `now` as it is.
    static double stepSince(const Reading& anchor, const Reading& now);
};

} // namespace vt
