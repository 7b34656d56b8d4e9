#include "VellumtapeCore/Recorder/ArrivalBreaks.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vt;
using Arrival = ArrivalBreaks::Arrival;

namespace {

constexpr double wallOffset = 1717171000.0; // the wall clock when the boot clock read 0

// The chunks a writer makes of what the breaks tell, in memory: a chunk opens at the
// arrival of its first buffer (its audio began that buffer's length earlier) or at the
// opening a break gives, and holds what it is given; the writer closes it at the break.
struct Chunks {
    struct Chunk {
        Arrival opened;
        double audioStart = 0;
        qint64 frames = 0;
    };
    ArrivalBreaks breaks;
    std::vector<Chunk> closed;
    std::optional<Chunk> open;

    std::optional<ArrivalBreaks::OpenChunk> timing() const {
        if (!open || !open->opened.boot) return std::nullopt;
        return ArrivalBreaks::OpenChunk{open->opened.boot->boot, open->audioStart, open->frames};
    }
    void write(const AudioBuffer& buffer, const Arrival& arrival, const std::optional<Arrival>& opening = {}) {
        if (!open) {
            const Arrival& at = opening ? *opening : arrival;
            const qint64 heard = opening ? 0 : buffer.frameCount();
            open = Chunk{at, at.boot ? at.boot->seconds - double(heard) / 48000 : 0, 0};
        }
        // GCC 14 at -O2 takes the frames of a chunk just opened for uninitialized here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
        open->frames += buffer.frameCount();
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    }
    void close() {
        if (open) closed.push_back(*open);
        open.reset();
    }
    void release() {
        for (const ArrivalBreaks::Piece& p : breaks.release(timing())) {
            switch (p.place) {
            case ArrivalBreaks::Piece::inOpenChunk:
                write(p.buffer, ArrivalBreaks::inTime(p.arrival, timing(), p.buffer.frameCount()));
                break;
            case ArrivalBreaks::Piece::afterBreak:
                close();
                write(p.buffer, p.arrival, p.opening);
                break;
            case ArrivalBreaks::Piece::asArrived: write(p.buffer, p.arrival); break;
            }
        }
    }
    void arrive(const AudioBuffer& buffer, const Arrival& arrival) {
        switch (breaks.arrive(buffer, arrival, timing()).next) {
        case ArrivalBreaks::Next::write: write(buffer, arrival); break;
        case ArrivalBreaks::Next::hold: break;
        case ArrivalBreaks::Next::release: release(); break;
        case ArrivalBreaks::Next::releaseBefore:
            release();
            arrive(buffer, arrival);
            break;
        }
    }
    // What the writer does when its owner closes the chunk.
    void finish() {
        if (breaks.holding()) release();
        close();
    }
};

// Audio heard in 0.1 s buffers from `heard` on, as the sound server delivers it: each
// buffer arrives 50 ms after its last sample was heard, except that nothing arrives before
// `resumed` (the program was stopped, or asleep). The server keeps what it heard while
// nobody read, up to its queue's length, and drops the rest: that stretch arrives at once
// when reading resumes, and the audio heard from then on follows at its own pace.
// Where the server's timing is given (`answered`), each buffer of the stretch carries it:
// the server answered then, and this audio was not yet in its queue. A queue that takes
// time to deliver comes one buffer every `pace` seconds from `resumed` on.
struct Stretch {
    double heard;
    int buffers;
    double resumed = 0;
    double answered = 0;
    double pace = 0;
};

struct GapCase {
    const char* name;
    std::vector<Stretch> stretches;
    std::vector<double> chunkStarts; // boot clock stamps of the chunks, in order
    std::vector<int> chunkBuffers;   // buffers in each chunk
    std::optional<double> sleepAnnounced; // the boot clock when the machine said it goes to sleep
};

} // namespace

TEST(ArrivalBreaks, AChunkHoldsOnlyAudioHeardWithoutABreak) {
    const std::vector<GapCase> cases = {
        {"steady", {{100, 30}}, {100.15}, {30}, {}},
        {"a delivery late by less than the tolerance", {{100, 10}, {101, 20, 102.6}}, {100.15}, {30}, {}},
        // The queued 2 s go on where they were heard; the audio after the break begins its
        // own chunk when its first sample was heard (and delivered).
        {"stopped 90 s, 2 s queued", {{100, 30}, {103, 20, 193}, {193, 40}}, {100.15, 193.05}, {50, 40}, {}},
        {"stopped twice", {{100, 30}, {103, 20, 193}, {193, 40}, {197, 15, 400}, {400, 30}}, {100.15, 193.05, 400.05}, {50, 55, 30}, {}},
        // Nothing queued: the first buffer after it cannot be told from queued audio, so its
        // 0.1 s goes on in the open chunk...
        {"asleep unannounced", {{100, 30}, {500, 20}}, {100.15, 500.15}, {31, 19}, {}},
        // ...unless the machine said it was going to sleep: then it was heard after the wake.
        {"asleep", {{100, 30}, {500, 20}}, {100.15, 500.05}, {30, 20}, 102.5},
        // The server slept too: what it delivers at once after the wake it rendered then, and
        // it ends where the audio heard at the pace of real time begins; a burst longer than
        // a break is a chunk of its own.
        {"asleep, 2 s at once after the wake", {{100, 30}, {103, 20, 193}, {193, 40}}, {100.15, 191.0}, {30, 60}, 102.5},
        {"asleep, 20 s at once after the wake", {{100, 30}, {172.9, 200, 193}, {193, 40}}, {100.15, 173.05, 193.05}, {30, 200, 40}, 102.5},
        {"a sleep announced a minute before a pause", {{100, 30}, {103, 20, 193}, {193, 40}}, {100.15, 193.05}, {50, 40}, 40},
        // Draining the queue took 0.2 s: what was heard meanwhile came with it, as fast. The
        // server's timing (its last answer before the stop, its first after) tells it apart.
        {"stopped 90 s, heard while the queue drained, the server's timing",
         {{100, 30, 0, 99.9}, {103, 20, 193.2, 102.9}, {193, 40, 193.2, 193.0}}, {100.15, 193.05}, {50, 40}, {}},
        {"stopped twice, the server's timing",
         {{100, 30, 0, 99.9}, {103, 20, 193.2, 102.9}, {193, 40, 193.2, 193.0}, {197, 15, 400.3, 196.9}, {400, 30, 400.3, 400.0}},
         {100.15, 193.05, 400.05}, {50, 55, 30}, {}},
        // Nor does the server's word on its queue after the wake outweigh the sleep.
        {"asleep, 20 s at once after the wake, the server's timing",
         {{100, 30, 0, 99.9}, {172.9, 200, 193, 102.9}, {193, 40, 0, 193.0}}, {100.15, 173.05, 193.05}, {30, 200, 40}, 102.5},
        // A queue of 13 s delivered over 1.3 s (a busy machine), then what was heard meanwhile:
        // all of the queue goes on in the open chunk, however long it took to come.
        {"stopped 90 s, 13 s queued and delivered slowly, the server's timing",
         {{100, 30, 0, 99.9}, {103, 130, 193, 102.9, 0.01}, {193, 40, 194.3, 193.0}}, {100.15, 193.05}, {160, 40}, {}},
        // The sound server stopped 60 s while the program ran: when it runs again it renders at
        // once the 20 s it missed, then what it hears, and says all of it was heard after
        // it ran again. Nothing of it goes on in the chunk open before the stop: its burst is a
        // chunk of its own that ends where the audio heard at the pace of real time begins.
        {"the sound server stalled 60 s, its burst when it runs again",
         {{100, 30, 0, 99.9}, {142.9, 200, 163, 163.0}, {163, 40, 0, 163.0}}, {100.15, 143.05, 163.05}, {30, 200, 40}, {}},
        // Closed before the break settled: what came so far tells, and nothing held is lost.
        {"closed while a break is held", {{100, 30}, {103, 3, 193}}, {100.15}, {33}, {}},
        {"closed while a break is held, after a sleep", {{100, 30}, {500, 3}}, {100.15, 500.05}, {30, 3}, 102.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Chunks chunks;
        if (c.sleepAnnounced) chunks.breaks.sleepsFrom(BootTime{"boot-a", *c.sleepAnnounced});
        for (const Stretch& s : c.stretches) {
            for (int i = 0; i < s.buffers; ++i) {
                const double boot = std::max(s.heard + 0.1 * (i + 1) + 0.05, s.resumed + s.pace * i);
                chunks.arrive(AudioBuffer(std::vector<float>(4800, 0.1f), s.answered),
                              Arrival{wallOffset + boot, BootTime{"boot-a", boot}});
            }
        }
        chunks.finish();
        ASSERT_EQ(chunks.closed.size(), c.chunkStarts.size());
        for (size_t i = 0; i < chunks.closed.size(); ++i) {
            const Arrival& opened = chunks.closed[i].opened;
            ASSERT_TRUE(opened.boot);
            EXPECT_NEAR(opened.boot->seconds, c.chunkStarts[i], 0.001) << i;
            // The wall clock that names the chunk tells the same moment.
            EXPECT_NEAR(opened.wall - wallOffset, opened.boot->seconds, 0.001) << i;
            EXPECT_EQ(chunks.closed[i].frames, qint64(c.chunkBuffers[i]) * 4800) << i;
        }
    }
}

// Lateness is told only against a chunk's own boot: another boot's reading, or none, is no
// break, and a buffer is late by what it came after the audio the chunk accounts for.
TEST(ArrivalBreaks, LatenessIsMeasuredOnTheChunksOwnBoot) {
    const ArrivalBreaks::OpenChunk chunk{"boot-a", 100.0, 48000}; // one second heard from 100 s
    const struct {
        const char* name;
        std::optional<ArrivalBreaks::OpenChunk> chunk;
        std::optional<BootTime> boot;
        std::optional<double> late;
    } cases[] = {
        {"in time", chunk, BootTime{"boot-a", 101.1}, 0.0},
        {"late", chunk, BootTime{"boot-a", 104.6}, 3.5},
        {"another boot", chunk, BootTime{"boot-b", 104.6}, std::nullopt},
        {"no boot reading", chunk, std::nullopt, std::nullopt},
        {"no chunk open", std::nullopt, BootTime{"boot-a", 104.6}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto late = ArrivalBreaks::lateness(c.chunk, 4800, Arrival{0, c.boot});
        ASSERT_EQ(late.has_value(), c.late.has_value());
        if (late) {
            EXPECT_NEAR(*late, *c.late, 1e-9);
        }

        // Only a break holds: every other arrival is written as it came.
        ArrivalBreaks breaks;
        const auto decision = breaks.arrive(AudioBuffer(std::vector<float>(4800)), Arrival{0, c.boot}, c.chunk);
        const bool isBreak = c.late && *c.late > ArrivalBreaks::breakTolerance;
        EXPECT_EQ(decision.next, isBreak ? ArrivalBreaks::Next::hold : ArrivalBreaks::Next::write);
        EXPECT_EQ(decision.lateBy.has_value(), isBreak);
        EXPECT_EQ(breaks.holding(), isBreak);
    }

    // Queued audio placed in time: both clocks move back to when it reached in the chunk.
    const Arrival late{wallOffset + 193.0, BootTime{"boot-a", 193.0}};
    const Arrival inTime = ArrivalBreaks::inTime(late, chunk, 4800);
    EXPECT_NEAR(inTime.boot->seconds, 101.1, 1e-9);
    EXPECT_NEAR(inTime.wall - wallOffset, 101.1, 1e-6);
    EXPECT_EQ(ArrivalBreaks::inTime(late, std::nullopt, 4800).boot, late.boot);
}

// Buffers after a break are held while they arrive within `settleSeconds`, whatever they
// hold; one on another boot settles them with it, and one that comes `settleSeconds` after
// the last settles them before it (it may begin a burst of its own, to be told anew).
TEST(ArrivalBreaks, HeldAudioSettlesAfterHalfASecondOfArrivals) {
    const ArrivalBreaks::OpenChunk chunk{"boot-a", 100.0, 48000};
    const struct {
        const char* name;
        std::optional<BootTime> next;
        ArrivalBreaks::Next decided;
    } cases[] = {
        {"within the half second", BootTime{"boot-a", 200.49}, ArrivalBreaks::Next::hold},
        {"half a second on", BootTime{"boot-a", 200.5}, ArrivalBreaks::Next::releaseBefore},
        {"another boot", BootTime{"boot-b", 3.0}, ArrivalBreaks::Next::release},
        {"no boot reading", std::nullopt, ArrivalBreaks::Next::release},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ArrivalBreaks breaks;
        const AudioBuffer buffer(std::vector<float>(4800));
        ASSERT_EQ(breaks.arrive(buffer, Arrival{0, BootTime{"boot-a", 200.0}}, chunk).next, ArrivalBreaks::Next::hold);
        // Thirty seconds of audio at once still wait for the clock to move on.
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(breaks.arrive(buffer, Arrival{0, BootTime{"boot-a", 200.0}}, chunk).next, ArrivalBreaks::Next::hold);
        const auto decision = breaks.arrive(buffer, Arrival{0, c.next}, chunk);
        EXPECT_EQ(decision.next, c.decided);
        EXPECT_FALSE(decision.lateBy) << "the break was told once, when it began";
        if (decision.next != ArrivalBreaks::Next::hold) {
            qint64 frames = 0;
            for (const auto& piece : breaks.release(chunk)) frames += piece.buffer.frameCount();
            const int held = decision.next == ArrivalBreaks::Next::releaseBefore ? 301 : 302;
            EXPECT_EQ(frames, held * 4800) << "every held frame comes out, once";
            EXPECT_FALSE(breaks.holding());
        }
    }
}
