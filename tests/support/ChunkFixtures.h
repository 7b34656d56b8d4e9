#pragma once

#include <QByteArray>
#include <QString>

namespace vt::test {

// The bytes of a small MP4 file as the integrity verdict sees it: "ftyp", "mdat" and,
// for a finished file, "moov"; without it the "mdat" runs to the end of the file, as in
// a chunk whose writer died. No real audio: for store tests that never decode. A finished
// file's movie header declares `declaredSeconds` (none when 0, as an unknown length).
QByteArray mp4Bytes(bool finalized, int mediaBytes = 256, double declaredSeconds = 0);

// Writes such a file (creating folders); returns its path.
QString writeChunk(const QString& path, bool finalized = true, int mediaBytes = 256, double declaredSeconds = 0);

} // namespace vt::test
