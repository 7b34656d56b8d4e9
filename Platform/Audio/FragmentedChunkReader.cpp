#include "Platform/Audio/FragmentedChunkReader.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

constexpr qint64 frameSamples = 1024;
// A "moof" of ours holds a few hundred bytes; one of a second's 47 packets about 300.
constexpr qint64 largestMoof = 64 * 1024;
// More packets than one fragment of ours holds (47) by far.
constexpr qint64 largestRun = 4096;
// A box before the first fragment ("ftyp", "moov") larger than this is not ours.
constexpr qint64 largestHeaderBox = 1024 * 1024;
// The fewest bytes a frame lost in damaged bytes can have taken: its entry in the run's
// table and a frame of silence.
constexpr qint64 fewestBytesPerFrame = 8;
// More frames than any chunk holds (an hour is 168,750).
constexpr qint64 largestTimeline = 200'000;

quint32 be32(const unsigned char* p) {
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 be64(const unsigned char* p) { return (quint64(be32(p)) << 32) | be32(p + 4); }

bool typeIs(const unsigned char* p, const char* type) { return std::memcmp(p, type, 4) == 0; }

// A box of 32-bit size within [at, end): its end, or nothing where it does not fit exactly
// or is not of `type`. Our writer makes no 64-bit or open-ended sizes inside a fragment.
std::optional<qint64> boxEnd(const unsigned char* d, qint64 at, qint64 end, const char* type) {
    if (at + 8 > end || !typeIs(d + at + 4, type)) return std::nullopt;
    const qint64 size = be32(d + at);
    if (size < 8 || size > end - at) return std::nullopt;
    return at + size;
}

struct Moof {
    qint64 size = 0;
    std::optional<qint64> time;
    std::vector<quint32> sizes;
};

// The "moof" at `at`, read by our writer's layout; nothing where it is laid out otherwise.
std::optional<Moof> readMoof(const unsigned char* d, qint64 at, qint64 available) {
    if (at + 8 > available || !typeIs(d + at + 4, "moof")) return std::nullopt;
    const qint64 size = be32(d + at);
    if (size < 8 || size > largestMoof || size > available - at) return std::nullopt;
    const qint64 end = at + size;
    // "mfhd" then "traf", filling the "moof" exactly.
    const auto mfhd = boxEnd(d, at + 8, end, "mfhd");
    if (!mfhd || *mfhd - (at + 8) != 16) return std::nullopt;
    const auto traf = boxEnd(d, *mfhd, end, "traf");
    if (!traf || *traf != end) return std::nullopt;
    // "tfhd", "tfdt", "trun", filling the "traf" exactly.
    const qint64 tfhdAt = *mfhd + 8;
    const auto tfhd = boxEnd(d, tfhdAt, end, "tfhd");
    if (!tfhd) return std::nullopt;
    const auto tfdt = boxEnd(d, *tfhd, end, "tfdt");
    if (!tfdt) return std::nullopt;
    const auto trun = boxEnd(d, *tfdt, end, "trun");
    if (!trun || *trun != end) return std::nullopt;

    Moof m;
    m.size = size;
    // The track fragment's header: its data counted from the "moof", optional defaults. Only
    // a default sample size matters here (where the run lists none), and the data always
    // follows the "moof" in our layout: a header whose fields do not fit its flags is
    // read as giving no default.
    std::optional<quint32> defaultSize;
    const qint64 tfhdLength = *tfhd - tfhdAt;
    if (tfhdLength < 16 || tfhdLength > 48) return std::nullopt;
    const quint32 tfhdFlags = be32(d + tfhdAt + 8) & 0xffffff;
    constexpr quint32 tfhdKnown = 0x000002 | 0x000008 | 0x000010 | 0x000020 | 0x020000;
    const qint64 tfhdSize = 16 + 4 * (((tfhdFlags & 0x02) != 0) + ((tfhdFlags & 0x08) != 0) + ((tfhdFlags & 0x10) != 0) +
                                      ((tfhdFlags & 0x20) != 0));
    if ((tfhdFlags & ~tfhdKnown) == 0 && tfhdLength == tfhdSize && (tfhdFlags & 0x10))
        defaultSize = be32(d + tfhdAt + 16 + 4 * (((tfhdFlags & 0x02) != 0) + ((tfhdFlags & 0x08) != 0)));

    // The decode time: version 0 in 32 bits, version 1 in 64; a damaged version leaves the
    // time unknown (where it belongs follows from the fragments around it).
    const qint64 tfdtAt = *tfhd;
    const int version = d[tfdtAt + 8];
    if (version == 0 && *tfdt - tfdtAt == 16) m.time = be32(d + tfdtAt + 12);
    else if (version == 1 && *tfdt - tfdtAt == 20) {
        const quint64 t = be64(d + tfdtAt + 12);
        if (t <= quint64(largestTimeline) * frameSamples * 16) m.time = qint64(t);
    } else if (*tfdt - tfdtAt != 16 && *tfdt - tfdtAt != 20) {
        return std::nullopt;
    }

    // The run: a data offset, then a table of exactly `count` entries. Flags that do not
    // fit the box are read as our writer's own (a data offset and a size per sample).
    const qint64 trunAt = *tfdt;
    const qint64 count = be32(d + trunAt + 12);
    if (count < 1 || count > largestRun) return std::nullopt;
    quint32 trunFlags = be32(d + trunAt + 8) & 0xffffff;
    constexpr quint32 trunKnown = 0x001 | 0x004 | 0x100 | 0x200 | 0x400 | 0x800;
    const auto trunSize = [&](quint32 flags) {
        return 16 + 4 * (((flags & 0x001) != 0) + ((flags & 0x004) != 0)) +
               count * 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) + ((flags & 0x400) != 0) + ((flags & 0x800) != 0));
    };
    if ((trunFlags & ~trunKnown) != 0 || trunSize(trunFlags) != *trun - trunAt) trunFlags = 0x201;
    const qint64 table = trunAt + 16 + ((trunFlags & 0x001) ? 4 : 0) + ((trunFlags & 0x004) ? 4 : 0);
    const qint64 entry = 4 * (((trunFlags & 0x100) != 0) + ((trunFlags & 0x200) != 0) + ((trunFlags & 0x400) != 0) +
                              ((trunFlags & 0x800) != 0));
    if (*trun - table != count * entry) return std::nullopt;
    if (!(trunFlags & 0x200) && !defaultSize) return std::nullopt;
    m.sizes.resize(size_t(count));
    const qint64 sizeAt = (trunFlags & 0x100) ? 4 : 0;
    for (qint64 i = 0; i < count; ++i)
        m.sizes[size_t(i)] = (trunFlags & 0x200) ? be32(d + table + i * entry + sizeAt) : *defaultSize;
    return m;
}

// The first "moof" at or after `from` that reads by our layout.
std::optional<qint64> nextMoof(const unsigned char* d, qint64 from, qint64 available) {
    for (qint64 at = std::max<qint64>(from, 0); at + 8 <= available; ++at) {
        const void* hit = std::memchr(d + at + 4, 'm', size_t(available - at - 4));
        if (!hit) return std::nullopt;
        at = static_cast<const unsigned char*>(hit) - d - 4;
        if (at + 8 > available) return std::nullopt;
        if (typeIs(d + at + 4, "moof") && readMoof(d, at, available)) return at;
    }
    return std::nullopt;
}

} // namespace

FragmentedChunkReader::Layout FragmentedChunkReader::parse(const unsigned char* d, qint64 available, qint64 fileSize) {
    Layout out;
    out.fileSize = fileSize;
    available = std::min(available, fileSize);
    // The boxes before the first fragment.
    qint64 at = 0;
    while (at + 8 <= available && !typeIs(d + at + 4, "moof")) {
        const qint64 size = be32(d + at);
        const bool known = typeIs(d + at + 4, "ftyp") || typeIs(d + at + 4, "moov") || typeIs(d + at + 4, "free");
        if (!known || size < 8 || size > largestHeaderBox || size > available - at) break;
        at += size;
    }
    out.headerEnd = at;

    while (at + 8 <= available) {
        std::optional<Moof> moof = readMoof(d, at, available);
        if (!moof) {
            // Damaged bytes: the next fragment is found by its header.
            const auto next = nextMoof(d, at + 1, available);
            if (!next) break;
            at = *next;
            continue;
        }
        Fragment f;
        f.offset = at;
        f.time = moof->time;
        f.frames = qint64(moof->sizes.size());
        const qint64 mdatAt = at + moof->size;
        f.end = mdatAt;
        if (mdatAt + 8 <= available && typeIs(d + mdatAt + 4, "mdat")) {
            const qint64 payload = mdatAt + 8;
            qint64 listed = 0;
            int implausible = 0;
            for (const quint32 s : moof->sizes) {
                listed += s;
                implausible += s < 1 || s > largestPacket;
            }
            // Where the media ends: as the "mdat" says where the run's sizes agree or the
            // next fragment (or the end of the file) stands there, else as the run's sizes
            // say where that holds, else at the next fragment found.
            const auto fragmentAt = [&](qint64 e) { return e >= fileSize || readMoof(d, e, available).has_value(); };
            const qint64 mdatSize = be32(d + mdatAt);
            qint64 end = -1;
            if (mdatSize >= 8 && (mdatSize - 8 == listed || fragmentAt(mdatAt + mdatSize))) end = mdatAt + mdatSize;
            else if (fragmentAt(payload + listed)) end = payload + listed;
            else end = nextMoof(d, payload, available).value_or(fileSize);
            const qint64 claimed = end - payload;
            end = std::min(end, fileSize);
            f.end = end;
            std::vector<quint32> sizes = moof->sizes;
            // One size damaged past any frame's: the others and the media's length give it.
            if (implausible == 1 && listed != claimed) {
                for (quint32& s : sizes)
                    if (s < 1 || s > largestPacket) {
                        const qint64 fixed = claimed - (listed - s);
                        if (fixed >= 1 && fixed <= largestPacket) {
                            s = quint32(fixed);
                            listed = claimed;
                            implausible = 0;
                        }
                    }
            }
            f.sound = implausible == 0 && listed == claimed;
            if (f.sound) {
                qint64 p = payload;
                for (const quint32 s : sizes) {
                    if (p + s > std::min(end, available)) break;
                    f.packets.push_back({p, s, 1});
                    p += s;
                }
            } else if (std::min(end, available) > payload) {
                // The index does not tell where each frame starts: the media as one piece,
                // which a decoder reads frame after frame.
                f.packets.push_back({payload, quint32(std::min(end, available) - payload), f.frames});
            }
        }
        out.fragments.push_back(std::move(f));
        at = std::max(out.fragments.back().end, out.fragments.back().offset + moof->size);
    }
    return out;
}

std::optional<FragmentedChunkReader::Layout> FragmentedChunkReader::read(const QString& path, QByteArray* bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const qint64 fileSize = qint64(st.st_size);
    QByteArray data(qsizetype(std::min(fileSize, largestFile)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pread(fd, data.data() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break; // shorter than it was a moment ago
        done += n;
    }
    data.truncate(qsizetype(done));
    Layout layout = parse(reinterpret_cast<const unsigned char*>(data.constData()), done, std::min(fileSize, done));
    if (bytes) *bytes = std::move(data);
    return layout;
}

FragmentedChunkReader::Timeline FragmentedChunkReader::place(const Layout& layout) {
    Timeline t;
    // The bytes a frame takes in the sound fragments, with their boxes: what a gap of
    // damaged bytes is reckoned at.
    qint64 soundBytes = 0, soundFrames = 0;
    for (const Fragment& f : layout.fragments)
        if (f.sound && f.end > f.offset) {
            soundBytes += f.end - f.offset;
            soundFrames += f.frames;
        }
    const double bytesPerFrame = soundFrames > 0 ? double(soundBytes) / double(soundFrames) : 200.0;

    qint64 expected = 0; // the frame after the last fragment placed
    qint64 previousEnd = layout.headerEnd;
    for (size_t i = 0; i < layout.fragments.size(); ++i) {
        const Fragment& f = layout.fragments[i];
        const qint64 skipped = std::max<qint64>(0, f.offset - previousEnd);
        const qint64 mostLost = skipped / fewestBytesPerFrame;
        std::optional<qint64> claimed;
        if (f.time && *f.time % frameSamples == 0) claimed = *f.time / frameSamples;
        qint64 start = expected;
        if (claimed && *claimed == expected) {
            start = expected;
        } else if (skipped == 0) {
            start = expected; // right after the one before: its time is what is damaged
        } else if (claimed && *claimed > expected && *claimed - expected <= mostLost) {
            start = *claimed;
        } else {
            start = expected + std::min<qint64>(mostLost, std::llround(double(skipped) / bytesPerFrame));
        }
        if (start + f.frames > largestTimeline) break;
        qint64 frame = start;
        for (size_t k = 0; k < f.packets.size(); ++k) {
            t.placed.push_back({frame, int(i), int(k)});
            frame += f.packets[k].frames;
        }
        expected = start + f.frames;
        previousEnd = std::max(previousEnd, f.end);
    }
    if (!t.placed.empty()) {
        const Slot& last = t.placed.back();
        t.frames = last.frame + layout.fragments[size_t(last.fragment)].packets[size_t(last.packet)].frames;
    }
    return t;
}

} // namespace vt
