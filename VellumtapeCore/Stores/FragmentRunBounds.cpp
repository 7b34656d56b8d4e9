#include "Stores/FragmentRunBounds.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

// A "moov" or "moof" larger than this is not read (ours hold a few hundred bytes).
constexpr qint64 largestReadBox = 4 * 1024 * 1024;

quint64 bigEndian(const unsigned char* p, int bytes) {
    return bytes == 8 ? qFromBigEndian<quint64>(p) : qFromBigEndian<quint32>(p);
}

bool readAt(QFile& file, qint64 offset, unsigned char* into, qint64 size) {
    return file.seek(offset) && file.read(reinterpret_cast<char*>(into), size) == size;
}

// One box inside [at, end) of a buffer: its type, where its content starts and where it ends.
struct Box {
    char type[4] = {};
    qint64 content = 0;
    qint64 end = 0;
    bool is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// The box at `at` within a box's content ending at `end`; nothing where no whole box fits.
std::optional<Box> boxAt(const unsigned char* data, qint64 at, qint64 end) {
    if (at + 8 > end) return std::nullopt;
    quint64 size = bigEndian(data + at, 4);
    qint64 header = 8;
    if (size == 1) {
        if (at + 16 > end) return std::nullopt;
        size = bigEndian(data + at + 8, 8);
        header = 16;
    } else if (size == 0) {
        size = quint64(end - at);
    }
    if (size < quint64(header) || size > quint64(end - at)) return std::nullopt;
    Box b;
    std::memcpy(b.type, data + at + 4, 4);
    b.content = at + header;
    b.end = at + qint64(size);
    return b;
}

// Calls `each` for every child box of the content [from, end), in order.
template <typename F>
void children(const unsigned char* data, qint64 from, qint64 end, F&& each) {
    for (qint64 at = from;;) {
        const std::optional<Box> b = boxAt(data, at, end);
        if (!b) return;
        each(*b);
        at = b->end;
    }
}

struct TrackDefaults {
    quint32 track = 0;
    quint32 sampleSize = 0;
};

} // namespace

std::vector<FragmentRunBounds::Correction> FragmentRunBounds::corrections(const QString& path) {
    std::vector<Correction> out;
    // Only a regular file, never through a symlink and never waiting on a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return out;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return out;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return out;
    const qint64 length = qint64(info.st_size);

    std::vector<TrackDefaults> defaults; // from "trex", per track
    // The bytes every run with samples of the default size claims, taken from what the file
    // holds: runs of a whole file claim bytes apart from one another.
    qint64 unclaimed = length;
    std::vector<unsigned char> box;
    for (qint64 offset = 0; offset + 8 <= length;) {
        unsigned char header[16] = {};
        if (!readAt(file, offset, header, std::min<qint64>(16, length - offset))) break;
        quint64 size = bigEndian(header, 4);
        qint64 headerLength = 8;
        if (size == 1) {
            size = bigEndian(header + 8, 8);
            headerLength = 16;
        } else if (size == 0) {
            size = quint64(length - offset);
        }
        if (size < quint64(headerLength) || size > quint64(length - offset)) {
            // A box cut short (a chunk killed while writing it): read what is there.
            size = quint64(length - offset);
            if (size < quint64(headerLength)) break;
        }
        const bool moov = std::memcmp(header + 4, "moov", 4) == 0, moof = std::memcmp(header + 4, "moof", 4) == 0;
        if ((moov || moof) && qint64(size) <= largestReadBox) {
            box.resize(size_t(size));
            if (!readAt(file, offset, box.data(), qint64(size))) break;
            const unsigned char* d = box.data();
            const qint64 end = qint64(size);
            if (moov) {
                children(d, headerLength, end, [&](const Box& mvex) {
                    if (!mvex.is("mvex")) return;
                    children(d, mvex.content, mvex.end, [&](const Box& trex) {
                        if (trex.is("trex") && trex.end - trex.content >= 24)
                            defaults.push_back({quint32(bigEndian(d + trex.content + 4, 4)),
                                                quint32(bigEndian(d + trex.content + 16, 4))});
                    });
                });
            } else {
                children(d, headerLength, end, [&](const Box& traf) {
                    if (!traf.is("traf")) return;
                    qint64 defaultSize = 0; // 0: none given
                    children(d, traf.content, traf.end, [&](const Box& b) {
                        const qint64 n = b.end - b.content;
                        if (b.is("tfhd") && n >= 8) {
                            const quint32 flags = quint32(bigEndian(d + b.content, 4)) & 0xffffff;
                            const quint32 track = quint32(bigEndian(d + b.content + 4, 4));
                            qint64 at = b.content + 8 + (flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0) + (flags & 0x08 ? 4 : 0);
                            defaultSize = 0;
                            if (flags & 0x10) {
                                if (at + 4 <= b.end) defaultSize = qint64(bigEndian(d + at, 4));
                            } else {
                                for (const TrackDefaults& t : defaults)
                                    if (t.track == track) defaultSize = t.sampleSize;
                            }
                        } else if (b.is("trun") && n >= 8) {
                            const quint32 flags = quint32(bigEndian(d + b.content, 4)) & 0xffffff;
                            const quint32 count = quint32(bigEndian(d + b.content + 4, 4));
                            const qint64 fixed = 8 + (flags & 0x01 ? 4 : 0) + (flags & 0x04 ? 4 : 0);
                            const qint64 entry = 4 * ((flags & 0x100 ? 1 : 0) + (flags & 0x200 ? 1 : 0) +
                                                      (flags & 0x400 ? 1 : 0) + (flags & 0x800 ? 1 : 0));
                            qint64 fits = count;
                            if (entry > 0) fits = std::min(fits, std::max<qint64>(0, n - fixed) / entry);
                            if (!(flags & 0x200)) {
                                // Samples of the default size (a missing one taken as one byte).
                                const qint64 sampleSize = std::max<qint64>(1, defaultSize);
                                fits = std::min(fits, std::min(unclaimed, length - offset) / sampleSize);
                                unclaimed -= fits * sampleSize;
                            }
                            if (fits < count) out.push_back({offset + b.content + 4, quint32(fits)});
                        }
                    });
                });
            }
        }
        offset += qint64(size);
    }
    return out;
}

} // namespace vt
