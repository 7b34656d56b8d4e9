#include "Audio/SplicedAacEncoding.h"

#include "Audio/AacEncoder.h"
#include "Audio/AacTrackFile.h"
#include "Composition/CompositionReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vt {

namespace {

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

struct Stretch {
    qint64 begin = 0; // first sample kept
    qint64 end = 0;   // one past the last sample kept
    std::vector<Packet> packets;
    bool done = false;
};

// Encodes one stretch and returns the packets that belong to it.
std::vector<Packet> encodeStretch(const AudioDecoding& decoding, const AudioComposition& composition, qint64 length,
                                  const Stretch& stretch, bool first, bool last,
                                  const SplicedAacEncoding::Settings& settings, const CancelToken& cancel) {
    const qint64 from = first ? 0 : std::max<qint64>(0, stretch.begin - settings.primingFrames);
    const qint64 to = last ? length : std::min(length, stretch.end + settings.runOutFrames);
    // The first stretch keeps the encoder's priming packet (which starts before 0); the last
    // keeps everything its encoder makes, the short final frame included.
    const qint64 keepFrom = first ? std::numeric_limits<qint64>::min() : stretch.begin;
    const qint64 keepTo = last ? std::numeric_limits<qint64>::max() : stretch.end;

    std::vector<Packet> kept;
    AacEncoder encoder(
        [&](AVPacket* p) {
            if (p->pts < keepFrom || p->pts >= keepTo) return;
            Packet copy(av_packet_alloc());
            if (!copy) throwAudioFileError(AudioFileError::writing, QStringLiteral("alloc"), AVERROR(ENOMEM));
            av_packet_move_ref(copy.get(), p);
            kept.push_back(std::move(copy));
        },
        from);
    CompositionReader reader(decoding, composition);
    reader.seek(from);
    constexpr qint64 block = 16384;
    std::vector<float> buffer(block);
    for (qint64 at = from; at < to;) {
        cancel.throwIfCancelled();
        const qint64 n = reader.read(buffer.data(), std::min(block, to - at));
        if (n <= 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("composition ended early"));
        encoder.write(buffer.data(), n);
        at += n;
    }
    encoder.flush();
    return kept;
}

} // namespace

qint64 SplicedAacEncoding::stretchFor(qint64 length, int threads) {
    constexpr qint64 minute = 60 * AacEncoder::sampleRate;
    const qint64 even = length / (2 * std::max(1, threads));
    return std::clamp(even, minute, 10 * minute) / AacEncoder::frameSize * AacEncoder::frameSize;
}

void SplicedAacEncoding::write(const AudioDecoding& decoding, const AudioComposition& composition, const QString& path,
                               const Settings& settings, const CancelToken& cancel) {
    const qint64 length = composition.duration();
    const qint64 frame = AacEncoder::frameSize;
    const qint64 size = std::max<qint64>(frame, settings.stretchFrames / frame * frame);
    std::vector<Stretch> stretches;
    for (qint64 at = 0; at < length; at += size) stretches.push_back({at, std::min(length, at + size), {}, false});
    const size_t count = stretches.size();
    const size_t workers = std::clamp<size_t>(size_t(std::max(1, settings.threads)), 1, std::max<size_t>(1, count));
    // Workers stay this many stretches ahead of the writer at most.
    const size_t ahead = 2 * workers;

    std::mutex m;
    std::condition_variable cv;
    size_t next = 0;    // the next stretch a worker takes
    size_t written = 0; // stretches written to the file
    bool stop = false;
    std::exception_ptr failure;

    const auto work = [&] {
        for (;;) {
            size_t k;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || next >= count || next < written + ahead; });
                if (stop || next >= count) return;
                k = next++;
            }
            try {
                auto packets = encodeStretch(decoding, composition, length, stretches[k], k == 0, k + 1 == count,
                                             settings, cancel);
                std::lock_guard lock(m);
                stretches[k].packets = std::move(packets);
                stretches[k].done = true;
            } catch (...) {
                std::lock_guard lock(m);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            cv.notify_all();
        }
    };

    std::vector<std::thread> threads;
    const auto stopAll = [&] {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        cv.notify_all();
        for (auto& t : threads) t.join();
        threads.clear();
    };

    try {
        // The file takes its codec setup from an encoder of the same settings.
        const AacEncoder model([](AVPacket*) {});
        AacTrackFile file(path, model.context());
        for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
        for (size_t k = 0; k < count; ++k) {
            std::vector<Packet> packets;
            {
                std::unique_lock lock(m);
                while (!stretches[k].done && !stop) {
                    if (cancel.isCancelled()) stop = true;
                    else cv.wait_for(lock, std::chrono::milliseconds(100));
                }
                if (!stretches[k].done) break;
                packets = std::move(stretches[k].packets);
            }
            for (auto& p : packets) file.write(p.get());
            {
                std::lock_guard lock(m);
                written = k + 1;
            }
            cv.notify_all();
        }
        stopAll();
        if (failure) std::rethrow_exception(failure);
        cancel.throwIfCancelled();
        file.finish();
    } catch (...) {
        stopAll();
        throw;
    }
}

} // namespace vt
