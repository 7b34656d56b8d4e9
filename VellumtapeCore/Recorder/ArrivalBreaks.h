#pragma once

#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Recorder/AudioBuffer.h"

#include <QString>

#include <optional>
#include <vector>

namespace vt {

// Tells, from when buffers arrive, where the audio they hold was heard, so that a chunk
// holds only audio heard without a break. Decides only: it writes nothing; the chunk
// writer feeds it every arrival with the state of its open chunk and writes as it says.
//
// A buffer that arrives later than the audio already in the chunk accounts for (on the
// boot clock, which runs on through a suspend and never steps) by more than
// `breakTolerance` follows a break: the process was stopped, the machine slept or the
// sound server stalled. The sound server keeps what it heard while nobody read, up to its
// queue's length, and drops the rest; the queued audio comes at once when reading resumes,
// then audio heard since comes at the pace of real time. So the late buffer and those
// after it are held until they stop running ahead of real time: as much as came faster
// than real time was queued and goes on in the open chunk, and the rest opens the next
// chunk at the time it was heard. What was heard while the queue drained comes as fast as
// the queue: where the buffers carry the server's own timing (AudioBuffer::heardAfter),
// the first one heard later than it would go on in the open chunk by more than
// `breakTolerance` begins the next chunk, however it arrived. A server that itself stalled
// says so that way too: what it delivers when it runs again (what it renders at once for
// the time it missed, then what it hears) was heard after the break; its burst goes in a
// chunk of its own that ends where the audio heard at the pace of real time begins. Audio
// after a break that begins where the queued audio ends (give or take `breakTolerance`, and
// neither the server's timing nor a sleep tells of a break) lost nothing: the reader was held
// up, not the server, and it all goes on in the open chunk. Timing is never believed past the
// arrival: no audio is placed after it reached the writer. Without the server's word the
// first buffer after a break may be either: it counts as queued. A sleep the machine
// announced just before the break outweighs both: the sound server sleeps with it and
// hears nothing meanwhile, so nothing delivered after the wake goes on in the chunk open
// before the sleep, and what it renders at once for the time it missed is a burst of its
// own, as a stalled server's is.
class ArrivalBreaks {
public:
    // A buffer this much later than the chunk's audio accounts for is heard after a break.
    // The sound server configures a source's latency to at most 2 s, and ours asks for
    // 100 ms fragments: its own delays stay well below this.
    static constexpr double breakTolerance = 2.5;
    // After a break, buffers are held until the audio they hold has stopped running ahead
    // of the clock for this much real time of arrivals: the queue is out, however long its
    // delivery took.
    static constexpr double settleSeconds = 0.5;
    // Running ahead by less than this more is the jitter of deliveries at real time.
    static constexpr double riseSeconds = 0.05;
    // Held at most this long: a queue delivered slower than real time never settles.
    static constexpr double longestSettle = 10;
    // A break that begins this long after an announced sleep is not that sleep's: the
    // machine suspends within seconds of the announcement (logind holds it back at most 5 s).
    static constexpr double sleepBreakWindow = 30;

    // The two clocks when a buffer reached the writer.
    struct Arrival {
        double wall = 0; // seconds since 1970
        std::optional<BootTime> boot;
    };
    // The open chunk as far as its audio's timing goes: the boot its reading is of, when
    // its first sample was heard at the latest (on that boot's clock), and the frames it holds.
    struct OpenChunk {
        QString boot;
        double audioStart = 0;
        qint64 frames = 0;
    };
    // What to do with a buffer that has just arrived.
    enum class Next {
        write,   // write it as it came: no break
        hold,    // keep nothing of it yet: it is held until it is known where it was heard
        release, // it settled the held audio: take the pieces with release()
        // The held audio settled before it came (nothing came for `settleSeconds` since the
        // last held buffer): take the pieces with release(), then hand this buffer in again,
        // judged against what they left open.
        releaseBefore,
    };
    struct Decision {
        Next next = Next::write;
        // When this buffer began a break: how much later it came than the chunk accounts for.
        std::optional<double> lateBy;
    };
    // A part of the held audio and where it goes. Pieces come in the order they were heard.
    struct Piece {
        enum Place {
            inOpenChunk, // queued during the break, or the rest of a burst: goes on in the open chunk, as if in time
            afterBreak,  // the first audio after the break, or of a server's burst: the open chunk ends before it
            asArrived,   // later audio after the break, written as it came
        };
        Place place = asArrived;
        AudioBuffer buffer;
        Arrival arrival;
        // For a piece after the break: when its audio was heard, which names and stamps the
        // chunk it opens; none when that cannot be told (the arrival then does).
        std::optional<Arrival> opening;
    };

    // How much later than the open chunk's audio accounts for a buffer of `frames` arrived;
    // none without a chunk or without a reading of the chunk's boot.
    static std::optional<double> lateness(const std::optional<OpenChunk>& chunk, qint64 frames, const Arrival& arrival);
    // `arrival` moved back to when the end of `frames` more would reach in `chunk`, had
    // they come in time; as it is without a chunk or a boot reading.
    static Arrival inTime(const Arrival& arrival, const std::optional<OpenChunk>& chunk, qint64 frames);

    // Takes the buffer that has just arrived, while `chunk` is open (none: no chunk open).
    Decision arrive(const AudioBuffer& buffer, const Arrival& arrival, const std::optional<OpenChunk>& chunk);
    // Hands out the held audio, split where the break lies, and holds nothing afterwards.
    // Also when it has not settled yet (the chunk closes): what came so far tells.
    std::vector<Piece> release(const std::optional<OpenChunk>& chunk);
    bool holding() const { return !held_.empty(); }

    // The machine announced at `at` that it is going to sleep.
    void sleepsFrom(const BootTime& at) { sleptAt_ = at; }

private:
    struct Held {
        AudioBuffer buffer;
        Arrival arrival;
    };
    std::vector<Held> held_;          // buffers after a break, not yet in a chunk
    qint64 heldFrames_ = 0;           // the frames they hold
    double ahead_ = 0;                // how far the held audio ran ahead of the clock at most (seconds)
    double aheadRoseAt_ = 0;          // the arrival (boot clock) at which it last ran further ahead
    std::optional<BootTime> sleptAt_; // the last sleep announced
};

} // namespace vt
