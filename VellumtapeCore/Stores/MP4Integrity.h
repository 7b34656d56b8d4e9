#pragma once

#include <QString>

namespace vt {

// Tells a finished chunk from one whose writer never closed it, by walking the file's
// top-level MP4 boxes (ISO/IEC 14496-12) without decoding any audio: the "moov" box is
// written only when a chunk is closed.
struct MP4Integrity {
    enum class Verdict {
        finalized,   // a top-level "moov" box was found and no top-level box runs past the end
        unfinalized, // readable, but without a top-level "moov", with a box cut short, or
                     // fragmented (a chunk that was open: its "moov" announces fragments)
        unreadable,  // not a regular file (FIFO, device, symlink), or opening, measuring,
                     // positioning or reading failed
    };

    // Synchronous; reads at most 16 bytes per top-level box (and 8 per child of "moov").
    // Never throws.
    static Verdict verdict(const QString& path);
};

const char* toString(MP4Integrity::Verdict verdict);

} // namespace vt
