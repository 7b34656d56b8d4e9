#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace vt {

// What the track runs ("trun" boxes) of a fragmented MP4 may claim, bounded by what the file
// can hold. A run's sample count is a number like any other in a damaged box: read as it
// stands, one that claims 67 million samples of the fragment's default size (some 16 days
// of audio in a 17 kB file) has a demuxer build an index of that many entries, which takes
// seconds and gigabytes before a packet is read. A run may claim no more entries than its
// box holds and, where its samples take the default size, no more samples than the bytes
// left in the file after its fragment hold (every sample takes at least one byte): so all
// runs together claim no more samples than the file has bytes.
struct FragmentRunBounds {
    // One run's sample count that claims more: the offset of its four bytes (big-endian) in
    // the file and the count that fits.
    struct Correction {
        qint64 offset = 0;
        quint32 count = 0;
    };

    // The corrections the file at `path` needs, in file order; none for a file whose runs
    // claim what it can hold (every file our writer leaves), or that does not open. Reads the
    // top-level box headers and the "moov" and "moof" boxes (at most a few megabytes each).
    // Never throws.
    static std::vector<Correction> corrections(const QString& path);
};

} // namespace vt
