#include "VellumtapeCore/Recorder/ArrivalBreaks.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// The rate of every buffer a chunk writer takes.
constexpr double rate = AudioFormat{}.sampleRate;

// The server's word on when a buffer was heard is believed only where it can be true: a
// reading of this boot's clock no later than the buffer reached the writer.
bool believed(const ArrivalBreaks::Arrival& arrival, double heardAfter) {
    return arrival.boot && heardAfter > 0 && heardAfter <= arrival.boot->seconds;
}

} // namespace

std::optional<double> ArrivalBreaks::lateness(const std::optional<OpenChunk>& chunk, qint64 frames,
                                              const Arrival& arrival) {
    if (!chunk || !arrival.boot || arrival.boot->boot != chunk->boot) return std::nullopt;
    const double accounted = chunk->audioStart + double(chunk->frames + frames) / rate;
    return arrival.boot->seconds - accounted;
}

ArrivalBreaks::Arrival ArrivalBreaks::inTime(const Arrival& arrival, const std::optional<OpenChunk>& chunk,
                                             qint64 frames) {
    Arrival in = arrival;
    if (chunk && in.boot) {
        const double reached = chunk->audioStart + double(chunk->frames + frames) / rate;
        in.wall -= in.boot->seconds - reached;
        in.boot->seconds = reached;
    }
    return in;
}

ArrivalBreaks::Decision ArrivalBreaks::arrive(const AudioBuffer& buffer, const Arrival& arrival,
                                              const std::optional<OpenChunk>& chunk) {
    Decision decision;
    if (!held_.empty() && arrival.boot && held_.back().arrival.boot && held_.back().arrival.boot->boot == arrival.boot->boot &&
        arrival.boot->seconds - held_.back().arrival.boot->seconds >= settleSeconds) {
        // Nothing came for as long as held audio takes to settle: what is held has settled,
        // and this buffer may begin a burst of its own (the reader held up again), to be
        // told against what the release leaves open rather than against the held audio.
        decision.next = Next::releaseBefore;
        return decision;
    }
    if (held_.empty()) {
        const auto late = lateness(chunk, buffer.frameCount(), arrival);
        if (!late || *late <= breakTolerance) return decision;
        decision.lateBy = late;
        heldFrames_ = 0;
        ahead_ = 0;
        aheadRoseAt_ = arrival.boot ? arrival.boot->seconds : 0;
    }
    held_.push_back({buffer, arrival});
    heldFrames_ += buffer.frameCount();
    // What the sound server queued during the break comes faster than real time, however
    // long it takes to deliver; then buffers come at the pace of real time, and the held
    // audio tells how much of it had been queued. It has settled once the audio has stopped
    // running ahead of the clock for `settleSeconds` of arrivals.
    const auto& first = held_.front().arrival.boot;
    if (!first || !arrival.boot || first->boot != arrival.boot->boot) {
        decision.next = Next::release;
        return decision;
    }
    const double since = arrival.boot->seconds - first->seconds;
    const double ahead = double(heldFrames_) / rate - since;
    if (ahead > ahead_ + riseSeconds) {
        ahead_ = ahead;
        aheadRoseAt_ = arrival.boot->seconds;
    }
    const bool settled = arrival.boot->seconds - aheadRoseAt_ >= settleSeconds || since >= longestSettle;
    decision.next = settled ? Next::release : Next::hold;
    return decision;
}

std::vector<ArrivalBreaks::Piece> ArrivalBreaks::release(const std::optional<OpenChunk>& chunk) {
    std::vector<Held> held;
    held.swap(held_);
    std::vector<Piece> pieces;
    if (held.empty()) return pieces;
    const Arrival& last = held.back().arrival;
    const auto& firstBoot = held.front().arrival.boot;
    const auto sameBoot = [&](const Arrival& a) { return a.boot && firstBoot && a.boot->boot == firstBoot->boot; };
    qint64 total = 0;
    for (const Held& h : held) total += h.buffer.frameCount();

    // Audio heard after reading resumed came no faster than real time from the first
    // arrival on: what came beyond that had been queued.
    qint64 queued = 0;
    qint64 burst = 0;
    // Whether the server's timing or a sleep tells of a break, whatever the arrivals say.
    bool toldBreak = false;
    if (chunk && firstBoot) {
        qint64 frames = 0;
        for (const Held& h : held) {
            frames += h.buffer.frameCount();
            if (sameBoot(h.arrival))
                queued = std::max(queued, frames - qint64(std::llround((h.arrival.boot->seconds - firstBoot->seconds) * rate)));
        }
        // A sleep announced just before the break tells that the sound server slept with the
        // machine and heard nothing meanwhile: nothing it delivers after the wake was queued
        // before the sleep, whatever its timing says of its queue. What came faster than real
        // time it rendered at once when it woke, for the time it missed: a burst of its own.
        const bool afterSleep = sleptAt_ && sleptAt_->boot == firstBoot->boot &&
                                sleptAt_->seconds <= firstBoot->seconds &&
                                chunk->audioStart + double(chunk->frames) / rate - sleptAt_->seconds <= sleepBreakWindow;
        queued = std::clamp<qint64>(queued, 0, total);
        toldBreak = afterSleep;
        if (afterSleep) {
            if (queued > qint64(breakTolerance * rate)) burst = queued;
            queued = 0;
            sleptAt_.reset();
        }
        // Arrivals cannot tell the end of the queue from what was heard while it drained: that
        // came with it, as fast; nor the whole of a queue whose delivery took a while. The
        // server's own timing can: audio that was not yet in its queue when it answered after
        // the break was heard after that, and what was heard later than it would go on in the
        // open chunk begins the audio after the break; what came before it was queued.
        if (!afterSleep) {
            qint64 before = 0;
            for (const Held& h : held) {
                const double lands = chunk->audioStart + double(chunk->frames + before) / rate;
                if (believed(h.arrival, h.buffer.heardAfter()) && h.buffer.heardAfter() - lands > breakTolerance) {
                    // What came faster than real time beyond that is the burst of a server that
                    // stalled itself: what it renders at once for the time it missed when it runs
                    // again. It is no continuation of either side and goes in a chunk of its own.
                    if (queued - before > qint64(breakTolerance * rate)) burst = queued - before;
                    queued = before;
                    toldBreak = true;
                    break;
                }
                before += h.buffer.frameCount();
            }
        }
    }
    // The audio heard at the pace of real time after the break was heard from when its first
    // sample arrived, at the latest, less what came with it: no sample was heard after it
    // arrived. That bound holds against the server's word too: a server's burst came with
    // more audio than time had passed, and ends where the audio heard at real time begins.
    // Neither reaches back into the open chunk.
    const qint64 live = queued + burst;
    std::optional<Arrival> opening, burstOpening;
    if (last.boot && queued < total) {
        qint64 frames = 0;
        double start = last.boot->seconds;
        double firstArrived = last.boot->seconds;
        bool seenFirst = false;
        for (const Held& h : held) {
            frames += h.buffer.frameCount();
            if (frames > live && h.arrival.boot && h.arrival.boot->boot == last.boot->boot) {
                start = std::min(start, h.arrival.boot->seconds - double(frames - live) / rate);
                if (!seenFirst) firstArrived = h.arrival.boot->seconds;
                seenFirst = true;
            }
        }
        if (chunk && chunk->boot == last.boot->boot)
            start = std::max(start, chunk->audioStart + double(chunk->frames + live) / rate);
        start = std::min(start, firstArrived);
        const auto at = [&](double boot) { return Arrival{last.wall - (last.boot->seconds - boot), BootTime{last.boot->boot, boot}}; };
        opening = at(start);
        if (burst > 0) burstOpening = at(start - double(burst) / rate);
        // The audio after the queue begins where the queue ends in the open chunk, but for
        // what a delivery may be late: nothing was lost in between (the reader was held up,
        // not the server), and all of it goes on in the open chunk.
        const bool sameChunk = chunk && chunk->boot == last.boot->boot;
        if (!toldBreak && burst == 0 && sameChunk &&
            start - (chunk->audioStart + double(chunk->frames + queued) / rate) <= breakTolerance) {
            queued = total;
            opening.reset();
        }
    }

    // Each buffer is cut where the queued audio, the burst and the audio after them meet.
    qint64 at = 0;
    bool burstBegun = false, liveBegun = false;
    for (const Held& h : held) {
        const qint64 n = h.buffer.frameCount();
        for (qint64 from = 0; from < n;) {
            const qint64 pos = at + from;
            const qint64 to = pos < queued ? std::min(n, queued - at) : pos < live ? std::min(n, live - at) : n;
            const AudioBuffer part = from == 0 && to == n ? h.buffer : AudioBuffer(h.buffer.samples() + from, to - from);
            if (pos < queued) {
                // Queued audio continues the open chunk, as if it had come in time.
                pieces.push_back({Piece::inOpenChunk, part, h.arrival, {}});
            } else if (pos < live) {
                // The burst opens its chunk and goes on in it as if in time: one longer than a
                // chunk goes on in the next at the time its audio reached, not at its arrival.
                pieces.push_back({burstBegun ? Piece::inOpenChunk : Piece::afterBreak, part, h.arrival,
                                  burstBegun ? std::nullopt : burstOpening});
                burstBegun = true;
            } else {
                // The break: what follows was heard after it.
                pieces.push_back({liveBegun ? Piece::asArrived : Piece::afterBreak, part, h.arrival,
                                  liveBegun ? std::nullopt : opening});
                liveBegun = true;
            }
            from = to;
        }
        at += n;
    }
    return pieces;
}

} // namespace vt
