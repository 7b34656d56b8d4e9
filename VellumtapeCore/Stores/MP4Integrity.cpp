#include "VellumtapeCore/Stores/MP4Integrity.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vt {

namespace {

// Closes the descriptor on every path; an error while closing is of no interest.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

quint64 bigEndian(const unsigned char* p, int bytes) {
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Reads up to `want` bytes at the current position; -1 on a read error.
ssize_t readSome(int fd, unsigned char* into, size_t want) {
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, into + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// True when the box at [from, to) holds a child box of `type` (walking child headers only).
bool holdsChild(int fd, quint64 from, quint64 to, const char* type) {
    while (from + 8 <= to) {
        if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) return false;
        unsigned char header[8];
        if (readSome(fd, header, sizeof header) != 8) return false;
        const quint64 size = bigEndian(header, 4);
        if (std::memcmp(header + 4, type, 4) == 0) return true;
        if (size < 8) return false; // 0 and 1 do not occur inside the boxes of our chunks
        from += size;
    }
    return false;
}

} // namespace

MP4Integrity::Verdict MP4Integrity::verdict(const QString& path) {
    // Never blocks on a FIFO and never follows a symlink planted in our folders; only a
    // regular file can hold a chunk.
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file.fd < 0) return Verdict::unreadable;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return Verdict::unreadable;
    const off_t end = ::lseek(file.fd, 0, SEEK_END);
    if (end < 0) return Verdict::unreadable;
    const quint64 length = static_cast<quint64>(end);
    constexpr quint64 maxOffset = static_cast<quint64>(std::numeric_limits<off_t>::max());

    // The whole top-level chain is walked: a "moov" counts only when no box runs past the
    // end of the file (a trailer cut short by a full disk names "moov" but cannot be played).
    // A fragmented file (a chunk still open, or left open by a crash) has a "moov" too, but
    // one announcing fragments ("mvex"), and "moof" boxes: it is not finished.
    bool sawMoov = false;
    bool fragmented = false;
    quint64 offset = 0;
    while (offset + 8 <= length) {
        if (::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return Verdict::unreadable;
        unsigned char header[16];
        const ssize_t got = readSome(file.fd, header, sizeof header);
        if (got <= 0) return Verdict::unreadable;
        if (got < 8) return Verdict::unfinalized;

        const quint64 size32 = bigEndian(header, 4);
        const QString type = QString::fromUtf8(reinterpret_cast<const char*>(header + 4), 4);
        quint64 boxSize = 0;
        quint64 headerLength = 8;
        if (size32 == 0) {
            boxSize = length - offset;
        } else if (size32 == 1) {
            if (got < 16) return Verdict::unfinalized;
            boxSize = bigEndian(header + 8, 8);
            headerLength = 16;
        } else {
            boxSize = size32;
        }
        const bool isMoov = type == QLatin1String("moov");
        if (boxSize < headerLength) return isMoov ? Verdict::finalized : Verdict::unfinalized;
        if (boxSize > maxOffset - offset) return Verdict::unfinalized;
        if (offset + boxSize > length) return Verdict::unfinalized; // runs past the end
        sawMoov = sawMoov || isMoov;
        if (type == QLatin1String("moof") || (isMoov && holdsChild(file.fd, offset + headerLength, offset + boxSize, "mvex")))
            fragmented = true;
        offset += boxSize;
    }
    // Bytes left over that cannot hold a header are a box cut short.
    if (offset != length) return Verdict::unfinalized;
    return sawMoov && !fragmented ? Verdict::finalized : Verdict::unfinalized;
}

std::optional<double> MP4Integrity::declaredSeconds(const QString& path) {
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const quint64 length = static_cast<quint64>(info.st_size);
    quint64 offset = 0;
    while (offset + 8 <= length) {
        unsigned char header[16];
        if (::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return std::nullopt;
        const ssize_t got = readSome(file.fd, header, sizeof header);
        if (got < 8) return std::nullopt;
        quint64 boxSize = bigEndian(header, 4);
        quint64 headerLength = 8;
        if (boxSize == 0) {
            boxSize = length - offset;
        } else if (boxSize == 1) {
            if (got < 16) return std::nullopt;
            boxSize = bigEndian(header + 8, 8);
            headerLength = 16;
        }
        if (boxSize < headerLength || boxSize > length - offset) return std::nullopt;
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            // "mvhd": size, type, version and flags, then (version 0) creation, modification,
            // timescale and duration of 32 bits each, or (version 1) 64-bit times and duration.
            unsigned char mvhd[40];
            if (boxSize < headerLength + 8 + 32) return std::nullopt;
            if (::lseek(file.fd, static_cast<off_t>(offset + headerLength), SEEK_SET) < 0) return std::nullopt;
            if (readSome(file.fd, mvhd, sizeof mvhd) != static_cast<ssize_t>(sizeof mvhd)) return std::nullopt;
            if (std::memcmp(mvhd + 4, "mvhd", 4) != 0) return std::nullopt;
            quint64 timescale = 0, duration = 0;
            if (mvhd[8] == 0) {
                timescale = bigEndian(mvhd + 20, 4);
                duration = bigEndian(mvhd + 24, 4);
            } else if (mvhd[8] == 1) {
                timescale = bigEndian(mvhd + 28, 4);
                duration = bigEndian(mvhd + 32, 8);
            } else {
                return std::nullopt;
            }
            // All ones is "unknown" in either width.
            if (timescale == 0 || duration == 0 || duration == 0xffffffffu || duration == ~quint64(0)) return std::nullopt;
            return double(duration) / double(timescale);
        }
        offset += boxSize;
    }
    return std::nullopt;
}

const char* toString(MP4Integrity::Verdict verdict) {
    switch (verdict) {
    case MP4Integrity::Verdict::finalized: return "finalized";
    case MP4Integrity::Verdict::unfinalized: return "unfinalized";
    case MP4Integrity::Verdict::unreadable: return "unreadable";
    }
    return "?";
}

} // namespace vt
