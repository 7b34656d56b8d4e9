/*
 * Builds a tiny MP4 in memory from nested, size-prefixed boxes; mp4Bytes decides its shape and
 * writeChunk hands the bytes to writeFile, whose result it returns.
 */
#include "tests/support/ChunkFixtures.h"

#include "tests/support/TestHome.h"

#include <cmath>

namespace vt::test {

namespace {

QByteArray be32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    return b;
}

// The size includes the 8-byte header, so 256 media bytes give 264; a size of 0 means "to the end
// of the file", so such a box must come last.
QByteArray box(const char* type, const QByteArray& body, bool sizeToEnd = false) {
    return be32(sizeToEnd ? 0 : quint32(8 + body.size())) + QByteArray(type, 4) + body;
}

} // namespace

QByteArray mp4Bytes(bool finalized, int mediaBytes, double declaredSeconds) {
    const QByteArray ftyp = box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42isom", 20));
    const QByteArray media(mediaBytes, '\x21');
    if (!finalized) return ftyp + box("mdat", media, true);
    // Version 0: flags, creation and modification times, then the timescale and duration.
    QByteArray mvhd(100, '\0');
    // Both fields are big-endian from byte 12; 1.5 s becomes 72000 ticks.
    if (declaredSeconds > 0) mvhd.replace(12, 8, be32(48000) + be32(quint32(std::llround(declaredSeconds * 48000))));
    return ftyp + box("mdat", media) + box("moov", box("mvhd", mvhd));
}

QString writeChunk(const QString& path, bool finalized, int mediaBytes, double declaredSeconds) {
    return writeFile(path, mp4Bytes(finalized, mediaBytes, declaredSeconds));
}

} // namespace vt::test
