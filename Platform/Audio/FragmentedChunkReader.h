#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vt {

// Reads an open chunk (the fragmented layout AacTrackFile writes) by that layout alone,
// without a demuxer: every byte of it was written by our own writer, so anything that is not
// laid out as the writer lays it out is damage, and nothing a damaged box claims is followed
// further than the box itself proves.
//
// The writer's layout: "ftyp", "moov" (the track, no samples), then one fragment a second,
// each a "moof" of exactly "mfhd" and one "traf" (exactly "tfhd" with the base at the
// "moof", "tfdt", one "trun" with a data offset and a size per sample) and, right after it,
// the "mdat" with those samples one after another (the run's data offset points there).
// Every packet is one AAC frame of 1024 samples.
//
// A fragment is `sound` when its index and its media agree: the run's sizes fill the
// "mdat" exactly (or reach past the end of a file cut short, where the packets that are
// wholly there are kept); one size damaged beyond any frame's is mended from the others.
// A fragment whose "moof" reads but whose sizes do not agree with its media gives its media
// as one piece (a decoder reads raw AAC frames one after another, so the frames are still
// there) and tells the time it covers. Between damaged bytes the reader finds the next
// fragment by its "moof" header, so the fragments after a damaged one are kept. Reading
// costs one pass over the file's bytes and memory of its size.
class FragmentedChunkReader {
public:
    struct Packet {
        qint64 offset = 0; // in the file
        quint32 size = 0;
        qint64 frames = 1; // more than one: a fragment's media whose index is damaged, as one piece
    };
    struct Fragment {
        qint64 offset = 0;               // of its "moof"
        qint64 end = 0;                  // where the bytes it accounts for end (its "mdat", or the "moof" where that is not proven)
        std::optional<qint64> time;      // its "tfdt", in samples (none where unreadable)
        qint64 frames = 0;               // the packets its run claims
        bool sound = false;              // its index and its media agree
        std::vector<Packet> packets;     // sound: every packet wholly in the file; else its media as one piece, if any
    };
    struct Layout {
        qint64 fileSize = 0;
        qint64 headerEnd = 0;            // where the first fragment may start
        std::vector<Fragment> fragments; // in file order
    };

    // The largest file read (a minute's chunk holds about half a megabyte).
    static constexpr qint64 largestFile = 64LL * 1024 * 1024;
    // The largest frame of one AAC channel is 768 bytes; ours are mono.
    static constexpr quint32 largestPacket = 2048;

    // Reads the regular file at `path` (never through a symlink, never waiting on a FIFO);
    // nothing when it does not open. Bytes past `largestFile` are not read. The bytes read
    // go to `bytes` (the packets' offsets index them).
    static std::optional<Layout> read(const QString& path, QByteArray* bytes = nullptr);
    // The same over bytes in memory.
    static Layout parse(const unsigned char* data, qint64 size, qint64 fileSize);

    // Where each fragment's packets belong on the chunk's timeline (in frames of 1024
    // samples from the chunk's first packet, the encoder's priming). A fragment whose time
    // continues the one before is placed there; a time that does not is believed only after
    // damaged bytes, moving forward, and by no more than those bytes could have held;
    // otherwise the gap is reckoned from the damaged bytes at the rate of the sound
    // fragments. A damaged fragment is a gap of its frames, never a shift of those after it.
    struct Slot {
        qint64 frame = 0;       // on the timeline, where its packet's first frame belongs
        int fragment = -1;      // index into Layout::fragments
        int packet = -1;        // index into its packets
    };
    struct Timeline {
        std::vector<Slot> placed; // the packets that are there, in timeline order
        qint64 frames = 0;        // the timeline's length, to the last packet's end
    };
    static Timeline place(const Layout& layout);
};

} // namespace vt
