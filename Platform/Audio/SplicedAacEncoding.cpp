#include "Audio/SplicedAacEncoding.h"

#include "Audio/AacEncoder.h"
#include "Audio/CompactAacFile.h"
#include "Composition/CompositionReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vt {

namespace {

// The packets kept from one stretch until the file takes them: per packet its times and
// size; their bytes end to end, in an unnamed file in `folder` (gone when closed, a crash
// included) so that memory does not grow with the stretch, or in memory where the file
// system has no unnamed files.
class KeptPackets {
public:
    // One packet: they follow one another without gaps, so each starts where the one
    // before ends (AAC packets are under 6144 bits a channel and 1024 samples long).
    struct Entry {
        uint16_t size = 0;
        uint16_t duration = 0;
        uint8_t flags = 0;
    };

    KeptPackets() = default;
    // `expected` packets are kept at most: the table is made that large at once, and bytes
    // wait for the file in one buffer that never grows past a spill (rather than doubling).
    KeptPackets(const QString& folder, size_t expected)
        : fd_(::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) {
        entries_.reserve(expected);
        if (fd_ >= 0) bytes_.reserve(spillAt + 0x10000);
    }
    KeptPackets(KeptPackets&& o) noexcept
        : entries_(std::move(o.entries_)), firstPts_(o.firstPts_), nextPts_(o.nextPts_), bytes_(std::move(o.bytes_)),
          fd_(std::exchange(o.fd_, -1)),
          spilled_(std::exchange(o.spilled_, 0)), read_(std::move(o.read_)), readFrom_(o.readFrom_) {}
    KeptPackets& operator=(KeptPackets&& o) noexcept {
        if (this != &o) {
            close();
            entries_ = std::move(o.entries_);
            firstPts_ = o.firstPts_;
            nextPts_ = o.nextPts_;
            bytes_ = std::move(o.bytes_);
            fd_ = std::exchange(o.fd_, -1);
            spilled_ = std::exchange(o.spilled_, 0);
            read_ = std::move(o.read_);
            readFrom_ = o.readFrom_;
        }
        return *this;
    }
    ~KeptPackets() { close(); }

    void add(const AVPacket* p) {
        if (entries_.empty()) firstPts_ = nextPts_ = p->pts;
        if (p->pts != nextPts_ || p->size > 0xffff || p->duration < 0 || p->duration > 0xffff || (p->flags & ~0xff))
            throwAudioFileError(AudioFileError::writing, QStringLiteral("unexpected packet"));
        nextPts_ += p->duration;
        bytes_.insert(bytes_.end(), p->data, p->data + p->size);
        entries_.push_back({uint16_t(p->size), uint16_t(p->duration), uint8_t(p->flags)});
        if (fd_ >= 0 && bytes_.size() >= spillAt) spill();
    }
    // Copies `size` bytes from `offset` (counted over every packet kept) to `to`. Read in
    // order, the file is read a block at a time.
    void copy(qint64 offset, uint8_t* to, int size) {
        if (offset >= spilled_) {
            std::memcpy(to, bytes_.data() + (offset - spilled_), size_t(size));
            return;
        }
        if (offset < readFrom_ || offset + size > readFrom_ + qint64(read_.size())) {
            read_.resize(size_t(std::min<qint64>(std::max<qint64>(spillAt, size), spilled_ - offset)));
            for (size_t at = 0; at < read_.size();) {
                const ssize_t n = ::pread(fd_, read_.data() + at, read_.size() - at, offset + qint64(at));
                if (n <= 0)
                    throwAudioFileError(AudioFileError::writing, QStringLiteral("stretch read back"),
                                        n < 0 ? AVERROR(errno) : AVERROR(EIO));
                at += size_t(n);
            }
            readFrom_ = offset;
        }
        std::memcpy(to, read_.data() + (offset - readFrom_), size_t(size));
    }
    // The stretch is complete: what is still in memory goes to the file and the vectors
    // give their spare room back, so stretches waiting for the writer hold only their
    // packet table.
    void finish() {
        if (fd_ >= 0 && !bytes_.empty()) spill();
        if (fd_ >= 0) std::vector<uint8_t>().swap(bytes_);
        else bytes_.shrink_to_fit();
        entries_.shrink_to_fit();
    }
    const std::vector<Entry>& entries() const { return entries_; }
    int64_t firstPts() const { return firstPts_; }

private:
    static constexpr size_t spillAt = 256 * 1024;

    void spill() {
        for (size_t at = 0; at < bytes_.size();) {
            const ssize_t n = ::pwrite(fd_, bytes_.data() + at, bytes_.size() - at, spilled_);
            if (n <= 0)
                throwAudioFileError(AudioFileError::writing, QStringLiteral("stretch spill"),
                                    n < 0 ? AVERROR(errno) : AVERROR(EIO));
            at += size_t(n);
            spilled_ += n;
        }
        bytes_.clear();
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::vector<Entry> entries_;
    int64_t firstPts_ = 0, nextPts_ = 0;
    std::vector<uint8_t> bytes_; // not spilled yet (all of them without a file)
    int fd_ = -1;
    qint64 spilled_ = 0;         // bytes in the file
    std::vector<uint8_t> read_;  // read back from the file, from readFrom_
    qint64 readFrom_ = 0;
};

// An encoder's own decoding of the frames around one end of its stretch: the samples from
// `from` on, as a decoder would give them were the file to go on with this encoder's
// frames there.
struct Decoded {
    int64_t from = 0;
    std::vector<float> samples;

    // The sample at `at`, or nothing when this does not reach it.
    std::optional<float> at(int64_t at) const {
        if (at < from || at >= from + int64_t(samples.size())) return std::nullopt;
        return samples[size_t(at - from)];
    }
};

// Decodes the packets of one encoder between two times into a Decoded.
class ZoneDecoder {
public:
    // Packets from `first` on are decoded (the first two only set the decoder up); the
    // samples from two frames later on up to `end` are kept.
    ZoneDecoder(const AVCodecContext* encoder, int64_t first, int64_t end) : first_(first), end_(end) {
        out_.from = first + 2 * AacEncoder::frameSize;
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters*)> par(avcodec_parameters_alloc(),
                                                                               [](AVCodecParameters* p) { avcodec_parameters_free(&p); });
        context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
        frame_ = av_frame_alloc();
        bool ok = codec && par && context_ && frame_ && avcodec_parameters_from_context(par.get(), encoder) >= 0 &&
                  avcodec_parameters_to_context(context_, par.get()) >= 0;
        if (ok) {
            context_->pkt_timebase = AVRational{1, AacEncoder::sampleRate}; // frames take the packets' times
            ok = avcodec_open2(context_, codec, nullptr) >= 0;
        }
        if (!ok) {
            av_frame_free(&frame_);
            avcodec_free_context(&context_);
            throwAudioFileError(AudioFileError::writing, QStringLiteral("seam decoder"));
        }
    }
    ~ZoneDecoder() {
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }
    ZoneDecoder(const ZoneDecoder&) = delete;
    ZoneDecoder& operator=(const ZoneDecoder&) = delete;

    void add(const AVPacket* p) {
        if (p->pts < first_ || p->pts >= end_) return;
        if (avcodec_send_packet(context_, p) < 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("seam decode"));
        // One packet, one frame of 1024 samples at the packet's time.
        while (avcodec_receive_frame(context_, frame_) == 0) {
            const int64_t pts = frame_->pts != AV_NOPTS_VALUE ? frame_->pts : p->pts;
            if (pts >= out_.from && frame_->format == AV_SAMPLE_FMT_FLTP &&
                out_.from + int64_t(out_.samples.size()) == pts) {
                const auto* d = reinterpret_cast<const float*>(frame_->extended_data[0]);
                out_.samples.insert(out_.samples.end(), d, d + frame_->nb_samples);
            }
            av_frame_unref(frame_);
        }
    }
    // Whether every sample up to `end` is in.
    bool complete() const { return out_.from + int64_t(out_.samples.size()) >= end_; }
    Decoded take() { return std::move(out_); }

private:
    int64_t first_, end_;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    Decoded out_;
};

struct Encoded {
    KeptPackets packets;
    Decoded head, tail; // around the stretch's beginning and end, where the cuts fall
};

// One stretch of the timeline and its encoder's progress. Its end may move earlier while
// its encoder is still far from it, when an idle encoder takes over the rest; once the
// encoder nears it, it is fixed. All of it is read and written under the mutex.
struct Stretch {
    qint64 begin = 0; // first sample kept
    qint64 end = 0;   // one past the last sample kept
    bool started = false;
    bool fixed = false; // the end no longer moves
    qint64 read = 0;    // how far its encoder has read the composition
    Encoded encoded;
    bool headReady = false; // encoded.head is in (long before the stretch is done)
    bool done = false;
};

constexpr qint64 readBlock = 16384; // samples an encoder reads at a time

// The packets from two frames before a seam's decoded zone (which set the decoder up) up
// to the seam, and from it on: every output frame a cut within `overlap` touches.
qint64 zoneBefore(qint64 overlap) { return overlap + 3 * AacEncoder::frameSize; }
qint64 zoneAfter(qint64 overlap) { return overlap + 2 * AacEncoder::frameSize; }

// Encodes one stretch and returns its packets, from `overlap` before its beginning to
// `overlap` past its end (the first from the start, the last to the end), and its own
// decoding of the frames around its end, where the cut after it is chosen. Its decoding
// around its beginning goes to `headReady` as soon as it is whole, so that the stretch
// before can be written without waiting for this one to end. The stretch's end is looked
// up under `m` every block read, until the encoder is about to reach the zone before it.
Encoded encodeStretch(const AudioDecoding& decoding, const AudioComposition& composition, qint64 length,
                      Stretch& stretch, std::mutex& m, qint64 overlap, const QString& folder,
                      const SplicedAacEncoding::Settings& settings, const std::function<void(Decoded)>& headReady,
                      const CancelToken& cancel) {
    const qint64 frame = AacEncoder::frameSize;
    const qint64 before = zoneBefore(overlap), after = zoneAfter(overlap);
    const bool first = stretch.begin == 0; // begin never moves
    const qint64 from = first ? 0 : std::max<qint64>(0, stretch.begin - before - settings.primingFrames);
    // The first stretch keeps the encoder's priming packet (which starts before 0); the last
    // keeps everything its encoder makes, the short final frame included. No packet reaches
    // the end before it is fixed.
    const qint64 keepFrom = first ? std::numeric_limits<qint64>::min() : stretch.begin - overlap;
    qint64 keepTo = std::numeric_limits<qint64>::max();
    qint64 end = 0, to = 0;
    {
        std::lock_guard lock(m);
        end = stretch.end;
        stretch.read = from;
    }

    // The packets kept: [begin - overlap, end + overlap), and the first and last stretches'
    // extra frames.
    const auto expected = size_t((end - stretch.begin + 2 * overlap) / frame + 4);
    Encoded out{KeptPackets(folder, expected), {}, {}};
    std::optional<ZoneDecoder> head, tail;
    AacEncoder encoder(
        [&](AVPacket* p) {
            if (head) {
                head->add(p);
                if (head->complete()) {
                    headReady(head->take());
                    head.reset();
                }
            }
            if (tail) tail->add(p);
            if (p->pts >= keepFrom && p->pts < keepTo) out.packets.add(p);
        },
        from, AacEncoder::Coding::fixedQuality);
    if (!first) head.emplace(encoder.context(), stretch.begin - before, stretch.begin + after);
    CompositionReader reader(decoding, composition);
    reader.seek(from);
    std::vector<float> buffer(readBlock);
    bool fixed = false;
    for (qint64 at = from;;) {
        if (!fixed) {
            // Fixed before the block that could bring the encoder's packets to the zone
            // before the end: none of them has been made yet.
            std::lock_guard lock(m);
            stretch.read = at;
            end = stretch.end;
            fixed = stretch.fixed = at + readBlock + frame >= end - before;
            if (fixed) {
                const bool last = end >= length;
                keepTo = last ? std::numeric_limits<qint64>::max() : end + overlap;
                to = last ? length : std::min(length, end + after + settings.runOutFrames);
                if (!last) tail.emplace(encoder.context(), end - before, end + after);
            }
        }
        if (fixed && at >= to) break;
        cancel.throwIfCancelled();
        const qint64 n = reader.read(buffer.data(), fixed ? std::min(readBlock, to - at) : readBlock);
        if (n <= 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("composition ended early"));
        encoder.write(buffer.data(), n);
        if (settings.progress) settings.progress->add(n);
        at += n;
    }
    encoder.flush();
    out.packets.finish();
    if (head) headReady(head->take()); // incomplete only when the composition ends within it
    if (tail) out.tail = tail->take();
    return out;
}

// Where the file goes over from one stretch's encoder to the next's near their seam: at
// the frame boundary within `overlap` where the two encoders' decodings agree best over
// the frame before the cut, the frame the decoder overlaps from both, and the one after.
// Two encoders that coded a band differently (one kept it, the other dropped it or gave
// it as noise) leave its aliasing uncancelled in the frame they share; where they agree,
// the file goes over as from one encoder. Nearer the seam on a tie; at the seam when the
// decodings are missing.
qint64 cutBetween(const Decoded& before, const Decoded& after, qint64 seam, qint64 overlap) {
    const qint64 frame = AacEncoder::frameSize;
    qint64 best = seam;
    double least = std::numeric_limits<double>::infinity();
    for (qint64 d = 0; d <= overlap; d += frame)
        for (const qint64 at : {seam - d, seam + d}) {
            // Their difference against their own level: a quiet place is no better for it.
            double differ = 0, level = 0;
            bool whole = true;
            for (qint64 p = at - frame; p < at + 2 * frame && whole; ++p) {
                const auto a = before.at(p), b = after.at(p);
                whole = a && b;
                if (whole) {
                    differ += double(*a - *b) * double(*a - *b);
                    level += double(*a) * double(*a) + double(*b) * double(*b);
                }
            }
            const double share = whole && level > 0 ? differ / level : std::numeric_limits<double>::infinity();
            if (share < least) {
                least = share;
                best = at;
            }
        }
    return best;
}

} // namespace

qint64 SplicedAacEncoding::stretchFor(qint64 length, int threads) {
    constexpr qint64 minute = 60 * AacEncoder::sampleRate, frame = AacEncoder::frameSize;
    const qint64 share = qint64(std::max(1, threads));
    const qint64 even = (length + share - 1) / share;
    return (std::clamp(even, minute, longestStretch) + frame - 1) / frame * frame;
}

std::vector<qint64> SplicedAacEncoding::boundaries(qint64 length, const Settings& settings) {
    const qint64 frame = AacEncoder::frameSize;
    const qint64 frames = (std::max<qint64>(0, length) + frame - 1) / frame;
    const qint64 longest = std::max<qint64>(1, settings.stretchFrames / frame);
    const qint64 threads = std::max(1, settings.threads);
    // As many stretches as the longest allowed needs, rounded up to a multiple of the
    // encoders when there are more than encoders, all within a frame of the same length.
    qint64 count = std::max<qint64>(1, (frames + longest - 1) / longest);
    if (count > threads) count = std::min(frames, (count + threads - 1) / threads * threads);
    std::vector<qint64> at;
    for (qint64 k = 0; k < count; ++k) at.push_back(k * frames / count * frame);
    at.push_back(std::max<qint64>(0, length));
    return at;
}

std::vector<SplicedAacEncoding::Seam> SplicedAacEncoding::write(const AudioDecoding& decoding,
                                                                const AudioComposition& composition,
                                                                const QString& path, const Settings& settings,
                                                                const CancelToken& cancel) {
    const qint64 length = composition.duration();
    const qint64 frame = AacEncoder::frameSize;
    const auto at = boundaries(length, settings);
    const QString folder = QFileInfo(path).absolutePath();
    // The stretches in time order; an idle encoder's takes its place after the one it took over from.
    std::vector<std::unique_ptr<Stretch>> order;
    qint64 shortest = std::numeric_limits<qint64>::max();
    for (size_t k = 0; k + 1 < at.size(); ++k) {
        order.push_back(std::make_unique<Stretch>());
        order.back()->begin = at[k];
        order.back()->end = at[k + 1];
        shortest = std::min(shortest, at[k + 1] - at[k]);
    }
    // The cut moves at most a quarter of the shortest stretch from the seam, so that two
    // cuts never cross.
    const qint64 overlap = std::clamp<qint64>(settings.overlapFrames, 0, shortest / 4) / frame * frame;
    const qint64 before = zoneBefore(overlap);
    // What an encoder reads before the first sample it keeps.
    const qint64 leadIn = before + std::max<qint64>(0, settings.primingFrames);
    const size_t workers = size_t(std::max(1, settings.threads));
    // Workers start a stretch this many places ahead of the writer at most.
    const size_t ahead = 2 * workers;

    std::mutex m;
    std::condition_variable cv;
    size_t written = 0; // stretches written to the file
    bool stop = false;
    std::exception_ptr failure;

    // With no stretch left to start, an idle encoder takes over the second half of what
    // the running encoder with the most left still has to read (less its own lead-in, so
    // that both end together), as long as that encoder is still far from the cut. Under `m`.
    const auto takeOver = [&]() -> Stretch* {
        size_t victim = order.size();
        qint64 most = 0;
        for (size_t k = written; k < order.size(); ++k) {
            const Stretch& s = *order[k];
            if (s.started && !s.fixed && s.end - s.read > most) {
                most = s.end - s.read;
                victim = k;
            }
        }
        if (victim == order.size()) return nullptr;
        Stretch& v = *order[victim];
        const qint64 cut = (v.end - (most - leadIn) / 2) / frame * frame;
        const qint64 share = v.end - cut;
        const qint64 shortestTaken = std::max(4 * overlap, frame); // so that cuts never cross
        if (share < std::max(leadIn / 2, shortestTaken) || cut - v.begin < shortestTaken ||
            cut - before <= v.read + readBlock + frame)
            return nullptr;
        auto taken = std::make_unique<Stretch>();
        taken->begin = cut;
        taken->end = v.end;
        taken->started = true;
        taken->read = std::max<qint64>(0, cut - leadIn);
        v.end = cut;
        Stretch* s = taken.get();
        order.insert(order.begin() + qint64(victim) + 1, std::move(taken));
        return s;
    };

    const auto work = [&] {
        for (;;) {
            Stretch* s = nullptr;
            {
                std::unique_lock lock(m);
                for (;;) {
                    if (stop) return;
                    const auto it = std::find_if(order.begin(), order.end(), [](const auto& o) { return !o->started; });
                    if (it == order.end()) {
                        s = takeOver();
                        if (!s) return;
                        break;
                    }
                    if (size_t(it - order.begin()) < written + ahead) {
                        s = it->get();
                        s->started = true;
                        s->read = std::max<qint64>(0, s->begin - leadIn);
                        break;
                    }
                    cv.wait(lock);
                }
            }
            try {
                const auto headReady = [&, s](Decoded head) {
                    {
                        std::lock_guard lock(m);
                        s->encoded.head = std::move(head);
                        s->headReady = true;
                    }
                    cv.notify_all();
                };
                auto encoded = encodeStretch(decoding, composition, length, *s, m, overlap, folder, settings,
                                             headReady, cancel);
                std::lock_guard lock(m);
                s->encoded.packets = std::move(encoded.packets);
                s->encoded.tail = std::move(encoded.tail);
                s->done = true;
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
        // The file takes its codec setup from an encoder of the same settings, which goes
        // before the workers start their own. The file keeps its index in two bytes a
        // packet, so three hours cost about a megabyte.
        auto model = std::make_unique<AacEncoder>([](AVPacket*) {}, 0, AacEncoder::Coding::fixedQuality);
        CompactAacFile file(path, model->context());
        model.reset();
        const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
        if (!packet) throwAudioFileError(AudioFileError::writing, QStringLiteral("alloc"), AVERROR(ENOMEM));
        for (size_t i = 0; i < workers; ++i) threads.emplace_back(work);
        std::vector<Seam> seams;
        int64_t cutBefore = std::numeric_limits<int64_t>::min(); // where the stretch being written begins
        for (size_t k = 0;; ++k) {
            KeptPackets packets;
            int64_t cutAfter = std::numeric_limits<int64_t>::max(); // and where it ends
            bool last = false;
            {
                // A stretch that is done has its end fixed, so the one after it is known;
                // the cut after it needs that one's decoding around its beginning.
                std::unique_lock lock(m);
                const auto ready = [&] {
                    const Stretch& s = *order[k];
                    return s.done && (s.end >= length || order[k + 1]->headReady);
                };
                while (!stop && !ready()) {
                    if (cancel.isCancelled()) stop = true;
                    else cv.wait_for(lock, std::chrono::milliseconds(100));
                }
                if (!ready()) break;
                Stretch& s = *order[k];
                last = s.end >= length;
                packets = std::move(s.encoded.packets);
                if (!last) {
                    cutAfter = cutBetween(s.encoded.tail, order[k + 1]->encoded.head, s.end, overlap);
                    seams.push_back({s.end, cutAfter, std::max<qint64>(0, order[k + 1]->begin - leadIn)});
                }
                s.encoded.tail = {};
                s.encoded.head = {};
            }
            qint64 offset = 0;
            int64_t pts = packets.firstPts();
            for (const auto& e : packets.entries()) {
                const int64_t packetPts = pts;
                const qint64 packetOffset = offset;
                pts += e.duration;
                offset += e.size;
                if (packetPts < cutBefore || packetPts >= cutAfter) continue;
                const int rc = av_new_packet(packet.get(), e.size);
                if (rc < 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("alloc"), rc);
                packets.copy(packetOffset, packet->data, e.size);
                packet->pts = packet->dts = packetPts;
                packet->duration = e.duration;
                packet->flags = e.flags;
                file.write(packet.get());
                av_packet_unref(packet.get());
            }
            cutBefore = cutAfter;
            {
                std::lock_guard lock(m);
                written = k + 1;
            }
            cv.notify_all();
            if (last) break;
        }
        stopAll();
        if (failure) std::rethrow_exception(failure);
        cancel.throwIfCancelled();
        file.finish();
        return seams;
    } catch (...) {
        stopAll();
        throw;
    }
}

} // namespace vt
