#include "Platform/Audio/SplicedAacEncoding.h"

#include "Platform/Audio/AacEncoder.h"
#include "Platform/Audio/CompactAacFile.h"
#include "VellumtapeCore/Composition/CompositionReader.h"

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
#include <deque>
#include <exception>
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

constexpr qint64 frame = AacEncoder::frameSize;
constexpr qint64 readBlock = 16384; // samples an encoder reads at a time
// How far past a settling frame the cut may move to where the two encoders agree, at most:
// the later encoder keeps that many packets and `checkFrames` more in memory to compare.
constexpr qint64 moveFrames = 64;
constexpr qint64 none = std::numeric_limits<qint64>::max();
constexpr qint64 takeOverLead = 5 * AacEncoder::sampleRate; // see takeOver()

// One packet's time and bytes.
struct Packet {
    int64_t pts = 0;
    std::vector<uint8_t> bytes;
};

Packet copyOf(const AVPacket* p) { return {p->pts, std::vector<uint8_t>(p->data, p->data + p->size)}; }

// Whether `p` is a frame of eight short windows. A mono AAC frame begins with its single
// channel element: the element's id (3 bits, 0), its tag (4), the global gain (8), a reserved
// bit, then the window sequence (2 bits, 2 for eight short windows).
bool eightShortWindows(const AVPacket* p) { return p->size >= 3 && (p->data[0] >> 5) == 0 && (p->data[2] >> 6) == 2; }

// The packet at `pts` among packets that follow one another frame by frame, or none.
template <typename Packets>
const Packet* packetAt(const Packets& packets, int64_t pts) {
    if (packets.empty() || pts < packets.front().pts) return nullptr;
    const auto k = size_t((pts - packets.front().pts) / frame);
    return k < packets.size() && packets[k].pts == pts ? &packets[k] : nullptr;
}

struct Stretch {
    qint64 begin = 0; // where the stretch was planned to begin
    qint64 from = 0;  // its encoder's first sample: `begin`, or before it for one taken over
    bool started = false;
    bool givenUp = false; // the encoder before goes on through it (or took it before it started)
    bool done = false;    // its encoder is through; `packets` are in
    qint64 made = 0;      // its encoder's packets up to here are made (the next one's time)
    // From here on its packets are the continuous encoding's: from the start for the first
    // stretch, from the frame after its settling frame for the others (unknown until then).
    std::optional<qint64> settled;
    // Where the file goes over to it: being checked until it is fixed (then the encoder
    // before stops). From `begin` or `settled`, whichever is later, on.
    qint64 cut = 0;
    bool cutFixed = false;
    // Its first packets from there on, for the encoder before to compare with its own.
    std::vector<Packet> first;
    KeptPackets packets; // from there on, once done
};

class Splice {
public:
    Splice(const AudioDecoding& decoding, const AudioComposition& composition, const QString& path,
           const SplicedAacEncoding::Settings& settings, const CancelToken& cancel)
        : decoding_(decoding), composition_(composition), path_(path), settings_(settings), cancel_(cancel),
          length_(composition.duration()), folder_(QFileInfo(path).absolutePath()),
          workers_(size_t(std::max(1, settings.threads))) {
        const auto at = SplicedAacEncoding::boundaries(length_, settings);
        for (size_t k = 0; k + 1 < at.size(); ++k) {
            order_.push_back(std::make_unique<Stretch>());
            order_.back()->begin = order_.back()->from = at[k];
        }
        order_.front()->settled = std::numeric_limits<qint64>::min();
    }

    std::vector<SplicedAacEncoding::Seam> write();

private:
    void work();
    Stretch* nextJob(std::unique_lock<std::mutex>& lock);
    Stretch* takeOver();
    void encode(Stretch& s);
    bool handOver(Stretch& s, bool atEnd, std::deque<Packet>& mine, qint64& keepMineFrom);
    void giveUp(Stretch& s);
    size_t indexOf(const Stretch& s) const;
    Stretch* after(const Stretch& s) const;
    qint64 endOf(const Stretch& s) const { const Stretch* n = after(s); return n ? n->begin : length_; }
    void fail(std::exception_ptr e);

    const AudioDecoding& decoding_;
    const AudioComposition& composition_;
    const QString path_;
    const SplicedAacEncoding::Settings settings_;
    const CancelToken& cancel_;
    const qint64 length_;
    const QString folder_;
    const size_t workers_;

    // All of what follows under m_.
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<Stretch>> order_; // those not given up in time order: one taken over goes right after the one it came from
    size_t written_ = 0; // the stretch the file takes next (those before are written or given up)
    bool stop_ = false;
    std::exception_ptr failure_;
};

size_t Splice::indexOf(const Stretch& s) const {
    for (size_t k = 0; k < order_.size(); ++k)
        if (order_[k].get() == &s) return k;
    return order_.size();
}

// The next stretch in time that is not given up, or none.
Stretch* Splice::after(const Stretch& s) const {
    for (size_t k = indexOf(s) + 1; k < order_.size(); ++k)
        if (!order_[k]->givenUp) return order_[k].get();
    return nullptr;
}

// The encoder before `s` goes on through it. A cut after it fixed by its encoder is checked
// anew against the one before.
void Splice::giveUp(Stretch& s) {
    s.givenUp = true;
    if (Stretch* n = after(s); n && n->cutFixed) {
        n->cutFixed = false;
        n->cut = std::max(*n->settled, n->begin);
    }
}

void Splice::fail(std::exception_ptr e) {
    {
        std::lock_guard lock(m_);
        if (!failure_) failure_ = e;
        stop_ = true;
    }
    cv_.notify_all();
}

// Under m_, once `s`'s encoder has made its packets up to s.made: whether it may stop (the
// file goes over to the next encoder at a fixed cut, or it has made everything to the end).
// The next encoder is given up where `s`'s is there first (it has not started, or it has not
// settled yet and `s`'s has caught up with it) or where their packets keep differing. While
// the cut is being checked, `s`'s own packets from `keepMineFrom` on wait in `mine`.
bool Splice::handOver(Stretch& s, bool atEnd, std::deque<Packet>& mine, qint64& keepMineFrom) {
    const auto keepFrom = [&](qint64 from) {
        keepMineFrom = from;
        while (!mine.empty() && mine.front().pts < from) mine.pop_front();
    };
    for (;;) {
        Stretch* n = after(s);
        if (!n) {
            keepFrom(none);
            return atEnd;
        }
        if (s.made < n->begin) {
            keepFrom(n->begin);
            return false;
        }
        if (!n->started) {
            n->started = true;
            giveUp(*n);
            continue;
        }
        if (!n->settled) {
            if (n->made <= s.made) {
                giveUp(*n);
                continue;
            }
            keepFrom(n->made); // it settles after what it has made
            return false;
        }
        // Both encoders' packets from the cut on, byte for byte: `checkFrames` of them, or all
        // there are to the end.
        keepFrom(n->cut);
        for (int64_t at = n->cut;;) {
            const Packet* a = packetAt(mine, at);
            const Packet* b = packetAt(n->first, at);
            if (!a || !b) {
                if (atEnd && at >= s.made && n->done && at >= n->made) { // both through to the end
                    n->cutFixed = true;
                    return true;
                }
                if ((!a && at < s.made) || (!b && at < n->made)) break; // made but not kept: not to be compared
                return false; // not made yet
            }
            if (a->bytes != b->bytes) {
                n->cut = at + frame;
                keepFrom(n->cut);
                if (n->cut - std::max(*n->settled, n->begin) > moveFrames * frame) break;
                continue;
            }
            at += frame;
            if (at - n->cut >= SplicedAacEncoding::checkFrames * frame) {
                n->cutFixed = true;
                return true;
            }
        }
        giveUp(*n); // they kept differing
    }
}

void Splice::encode(Stretch& s) {
    const qint64 from = s.from, begin = s.begin;
    std::optional<qint64> settled;
    size_t expected = 0;
    {
        std::lock_guard lock(m_);
        settled = s.settled;
        expected = size_t(std::max<qint64>(0, endOf(s) - from) / frame + 16);
    }
    const bool firstStretch = settled.has_value();
    bool settledNow = false;
    KeptPackets kept(folder_, expected);
    std::vector<Packet> firstMade; // made since they were last handed to `s.first`
    size_t firstCount = 0;
    std::deque<Packet> mine;
    qint64 keepMineFrom = none;
    int64_t made = from;
    AacEncoder encoder(
        [&](AVPacket* p) {
            if (!settled && p->pts >= from + SplicedAacEncoding::settleFrames * frame && eightShortWindows(p)) {
                settled = p->pts + p->duration;
                settledNow = true;
            }
            if (firstStretch || (settled && p->pts >= std::max(*settled, begin))) {
                kept.add(p);
                if (!firstStretch && firstCount < size_t(SplicedAacEncoding::checkFrames + moveFrames)) {
                    firstMade.push_back(copyOf(p));
                    ++firstCount;
                }
            }
            if (p->pts >= keepMineFrom) mine.push_back(copyOf(p));
            made = p->pts + p->duration;
        },
        from, AacEncoder::Coding::fixedQuality);
    CompositionReader reader(decoding_, composition_, CompositionReader::Entry::fromSegmentStart);
    reader.seek(from);
    std::vector<float> buffer(readBlock);
    for (qint64 at = from;;) {
        cancel_.throwIfCancelled();
        const bool atEnd = at >= length_;
        if (atEnd) {
            encoder.flush();
        } else {
            const qint64 n = reader.read(buffer.data(), std::min(readBlock, length_ - at));
            if (n <= 0) throwAudioFileError(AudioFileError::writing, QStringLiteral("composition ended early"));
            encoder.write(buffer.data(), n);
            if (settings_.progress) settings_.progress->add(n);
            at += n;
        }
        bool through = false;
        {
            std::unique_lock lock(m_);
            s.made = made;
            if (settledNow) {
                s.settled = settled;
                s.cut = std::max(*settled, begin);
                settledNow = false;
            }
            std::move(firstMade.begin(), firstMade.end(), std::back_inserter(s.first));
            firstMade.clear();
            for (;;) {
                if (stop_ || s.givenUp) return; // none of it is needed
                if (!s.settled) {
                    // Settled nowhere in its stretch: the encoder before goes on through it.
                    if (s.made >= endOf(s)) {
                        giveUp(s);
                        lock.unlock();
                        cv_.notify_all();
                        return;
                    }
                    break;
                }
                through = handOver(s, atEnd, mine, keepMineFrom);
                if (through || !atEnd) break;
                cv_.wait(lock); // at the end, for the next encoder's packets to compare
            }
        }
        cv_.notify_all();
        if (through) break;
    }
    kept.finish();
    {
        std::lock_guard lock(m_);
        s.packets = std::move(kept);
        s.done = true;
    }
    cv_.notify_all();
}

// With no stretch left to start, an idle encoder takes over the later part of what the
// running encoder with the most left still has to read, where that part is long enough. It
// starts `takeOverLead` before its part, where the other has not been yet: the lead costs
// only the idle core, and it most likely settles within it, so that the other can stop at
// the part's beginning. The two parts are what each still has to read. Under m_.
Stretch* Splice::takeOver() {
    Stretch* victim = nullptr;
    qint64 most = 0;
    for (size_t k = written_; k < order_.size(); ++k) {
        const Stretch& s = *order_[k];
        if (!s.started || s.givenUp || s.done || !s.settled) continue;
        if (const qint64 left = endOf(s) - s.made; left > most) {
            most = left;
            victim = order_[k].get();
        }
    }
    if (!victim) return nullptr;
    const qint64 end = endOf(*victim);
    const qint64 begin = (victim->made + end + takeOverLead) / 2 / frame * frame;
    const qint64 from = std::max<qint64>(0, begin - takeOverLead) / frame * frame;
    if (end - begin < std::max(settings_.shortestTakeOver, 4 * SplicedAacEncoding::settleFrames * frame) ||
        from < victim->made + 2 * readBlock)
        return nullptr;
    auto taken = std::make_unique<Stretch>();
    taken->begin = begin;
    taken->from = from;
    taken->started = true;
    taken->made = from;
    Stretch* s = taken.get();
    order_.insert(order_.begin() + qint64(indexOf(*victim)) + 1, std::move(taken));
    return s;
}

// The next stretch for a worker: the first not started, when it is not too far ahead of the
// file; else one taken over; none once every stretch is through. Under m_.
Stretch* Splice::nextJob(std::unique_lock<std::mutex>& lock) {
    const size_t ahead = 2 * workers_; // stretches a worker starts ahead of the file at most
    for (;;) {
        if (stop_) return nullptr;
        const auto it = std::find_if(order_.begin(), order_.end(), [](const auto& o) { return !o->started; });
        if (it != order_.end()) {
            if (size_t(it - order_.begin()) < written_ + ahead) {
                (*it)->started = true;
                (*it)->made = (*it)->from;
                return it->get();
            }
        } else if (Stretch* s = takeOver()) {
            return s;
        } else if (std::all_of(order_.begin(), order_.end(), [](const auto& o) { return o->done || o->givenUp; })) {
            return nullptr;
        }
        cv_.wait(lock);
    }
}

void Splice::work() {
    for (;;) {
        Stretch* s = nullptr;
        {
            std::unique_lock lock(m_);
            s = nextJob(lock);
        }
        if (!s) return;
        try {
            encode(*s);
        } catch (...) {
            fail(std::current_exception());
            return;
        }
    }
}

std::vector<SplicedAacEncoding::Seam> Splice::write() {
    std::vector<std::thread> threads;
    const auto stopAll = [&] {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads) t.join();
        threads.clear();
    };
    try {
        // The file takes its codec setup from an encoder of the same settings, which goes
        // before the workers start their own. The file keeps its index in two bytes a
        // packet, so three hours cost about a megabyte.
        auto model = std::make_unique<AacEncoder>([](AVPacket*) {}, 0, AacEncoder::Coding::fixedQuality);
        CompactAacFile file(path_, model->context());
        model.reset();
        const std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
        if (!packet) throwAudioFileError(AudioFileError::writing, QStringLiteral("alloc"), AVERROR(ENOMEM));
        for (size_t i = 0; i < workers_; ++i) threads.emplace_back([this] { work(); });
        std::vector<SplicedAacEncoding::Seam> seams;
        int64_t cutBefore = std::numeric_limits<int64_t>::min(); // where the stretch being written begins
        for (size_t k = 0;;) {
            KeptPackets packets;
            int64_t cutAfter = std::numeric_limits<int64_t>::max(); // and where it ends
            std::optional<size_t> next; // the stretch after it
            {
                // Its encoder is through once the file can go over to the next one's.
                std::unique_lock lock(m_);
                const auto ready = [&] { return order_[k]->done; };
                while (!stop_ && !ready()) {
                    if (cancel_.isCancelled()) stop_ = true;
                    else cv_.wait_for(lock, std::chrono::milliseconds(100));
                }
                if (!ready()) break;
                Stretch& s = *order_[k];
                packets = std::move(s.packets);
                if (k > 0 && packets.firstPts() > cutBefore)
                    throwAudioFileError(AudioFileError::writing, QStringLiteral("stretch begins after its cut"));
                if (const Stretch* n = after(s)) {
                    cutAfter = n->cut;
                    seams.push_back({n->begin, n->cut, n->from});
                    next = indexOf(*n);
                }
                std::vector<Packet>().swap(s.first);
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
            if (pts < cutAfter && cutAfter != std::numeric_limits<int64_t>::max())
                throwAudioFileError(AudioFileError::writing, QStringLiteral("stretch ended before its cut"));
            cutBefore = cutAfter;
            if (!next) break;
            {
                std::lock_guard lock(m_);
                written_ = k = *next;
            }
            cv_.notify_all();
        }
        stopAll();
        if (failure_) std::rethrow_exception(failure_);
        cancel_.throwIfCancelled();
        file.finish();
        return seams;
    } catch (...) {
        stopAll();
        throw;
    }
}

} // namespace

qint64 SplicedAacEncoding::stretchFor(qint64 length, int threads) {
    constexpr qint64 minute = 60 * AacEncoder::sampleRate;
    const qint64 share = qint64(std::max(1, threads));
    const qint64 even = (length + share - 1) / share;
    return (std::clamp(even, minute, longestStretch) + frame - 1) / frame * frame;
}

std::vector<qint64> SplicedAacEncoding::boundaries(qint64 length, const Settings& settings) {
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
    return Splice(decoding, composition, path, settings, cancel).write();
}

} // namespace vt
