#pragma once

#include <QString>

#include <optional>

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

    // The length in seconds that the movie header ("mvhd", the first child of a top-level
    // "moov") of a finished file declares: the audio after the encoder's priming, as any
    // decoder gives it. Reads a few box headers and that one box, never the audio. Nothing
    // for a file that is not regular, holds no "moov" before a box that runs past its end,
    // or declares no length (a fragmented file being written declares 0).
    static std::optional<double> declaredSeconds(const QString& path);
};

const char* toString(MP4Integrity::Verdict verdict);

} // namespace vt
