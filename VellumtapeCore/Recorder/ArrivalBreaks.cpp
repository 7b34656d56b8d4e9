#include "Recorder/ArrivalBreaks.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// The rate of every buffer a chunk writer takes.
constexpr double rate = AudioFormat{}.sampleRate;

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
    if (held_.empty()) {
        const auto late = lateness(chunk, buffer.frameCount(), arrival);
        if (!late || *late <= breakTolerance) return decision;
        decision.lateBy = late;
    }
    held_.push_back({buffer, arrival});
    // What the sound server queued during the break comes at once; then buffers come at
    // the pace of real time, and the held audio tells how much of it had been queued.
    const auto& first = held_.front().arrival.boot;
    const bool settled = !first || !arrival.boot || first->boot != arrival.boot->boot ||
                         arrival.boot->seconds - first->seconds >= settleSeconds;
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
    double heardFrom = 0; // the server's word on when the audio after the break was heard
    if (chunk && firstBoot) {
        qint64 frames = 0;
        for (const Held& h : held) {
            frames += h.buffer.frameCount();
            if (sameBoot(h.arrival))
                queued = std::max(queued, frames - qint64(std::llround((h.arrival.boot->seconds - firstBoot->seconds) * rate)));
        }
        // The first buffer's own audio was heard before it arrived: queued, or heard as
        // reading resumed. A sleep announced just before the break tells which: the sound
        // server slept with the machine and heard nothing meanwhile, so the first buffer
        // after it was heard after the wake.
        const bool afterSleep = sleptAt_ && sleptAt_->boot == firstBoot->boot &&
                                sleptAt_->seconds <= firstBoot->seconds &&
                                chunk->audioStart + double(chunk->frames) / rate - sleptAt_->seconds <= sleepBreakWindow;
        if (afterSleep) {
            queued -= held.front().buffer.frameCount();
            sleptAt_.reset();
        }
        queued = std::clamp<qint64>(queued, 0, total);
        // Arrivals cannot tell the end of the queue from what was heard while it drained: that
        // came with it, as fast. The server's own timing can: audio that was not yet in its
        // queue when it answered after the break was heard after that, and what was heard
        // later than it would go on in the open chunk begins the audio after the break.
        qint64 before = 0;
        for (const Held& h : held) {
            const double lands = chunk->audioStart + double(chunk->frames + before) / rate;
            if (h.buffer.heardAfter() - lands > breakTolerance) {
                queued = std::min(queued, before);
                heardFrom = h.buffer.heardAfter();
                break;
            }
            before += h.buffer.frameCount();
        }
    }
    // The rest was heard from when its first sample arrived, at the latest, less what came
    // with it; and not before the server says.
    std::optional<Arrival> opening;
    if (last.boot && queued < total) {
        qint64 frames = 0;
        double start = last.boot->seconds;
        for (const Held& h : held) {
            frames += h.buffer.frameCount();
            if (frames > queued && h.arrival.boot && h.arrival.boot->boot == last.boot->boot)
                start = std::min(start, h.arrival.boot->seconds - double(frames - queued) / rate);
        }
        start = std::max(start, heardFrom);
        opening = Arrival{last.wall - (last.boot->seconds - start), BootTime{last.boot->boot, start}};
    }

    qint64 at = 0;
    bool broken = false;
    for (const Held& h : held) {
        const qint64 n = h.buffer.frameCount();
        const qint64 mine = std::clamp<qint64>(queued - at, 0, n);
        at += n;
        // Queued audio continues the open chunk, as if it had come in time.
        if (mine > 0)
            pieces.push_back({Piece::inOpenChunk, mine == n ? h.buffer : AudioBuffer(h.buffer.samples(), mine), h.arrival, {}});
        if (mine == n) continue;
        const AudioBuffer rest = mine == 0 ? h.buffer : AudioBuffer(h.buffer.samples() + mine, n - mine);
        if (broken) {
            pieces.push_back({Piece::asArrived, rest, h.arrival, {}});
            continue;
        }
        // The break: what follows was heard after it.
        broken = true;
        pieces.push_back({Piece::afterBreak, rest, h.arrival, opening});
    }
    return pieces;
}

} // namespace vt
