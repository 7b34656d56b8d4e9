#pragma once

#include <QByteArray>
#include <QString>

namespace vt::test {

// The bytes of a small MP4 file as the integrity verdict sees it: "ftyp", "mdat" and,
// for a finished file, "moov"; without it the "mdat" runs to the end of the file, as in
// a chunk whose writer died. No real audio: for store tests that never decode.
QByteArray mp4Bytes(bool finalized, int mediaBytes = 256);

// Writes such a file (creating folders); returns its path.
QString writeChunk(const QString& path, bool finalized = true, int mediaBytes = 256);

} // namespace vt::test
