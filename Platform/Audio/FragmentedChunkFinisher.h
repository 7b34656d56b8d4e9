#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vt {

class AacTrackFile;

// Finishes a chunk written in AacTrackFile's fragmented layout: rewrites it in place as a
// plain file with its edit list (written beside, fsynced and renamed over it), either from
// what its writer remembers giving it or, for a file no writer remembers (a crash left it
// open, or the disk changed it), from the packets in it that decode. Either way the file is
// read by our writer's layout alone (FragmentedChunkReader), never by a demuxer.
class FragmentedChunkFinisher {
public:
    // What finishing a fragmented file came to.
    enum class Finished {
        done,       // a plain file now (or one already)
        unreadable, // no packet in it decodes: nothing to keep
        noRoom,     // the disk had no room for the finished copy: the file is as it was
        failed,     // it could not be finished for another reason: the file is as it was
    };
    struct FinishReport {
        qint64 frames = -1;                 // samples the finished file declares (audio after the priming)
        std::optional<QList<float>> levels; // per-second peaks of exactly those samples, as decoded
        qint64 skipped = 0;                 // frames that are silence in place of damaged or missing ones
        QString reason;                     // why it is unreadable or could not be finished
    };

    // Rewrites the fragmented file at `path`, left open, as a plain one. A damaged box costs
    // no more than its bytes. Every fragment whose index and data agree is kept at its own
    // time; a damaged fragment, and a packet that does not decode to one frame, is a gap of
    // silence frames, never a shift of what follows. The file then declares exactly what
    // any decoder gives. The first frame of the timeline is the encoder's priming and is
    // hidden by the edit list when audio follows it. Safe on a file in the plain layout
    // (done, nothing written, frames -1).
    static Finished finishFragments(const QString& path, FinishReport* report = nullptr);
    // Rewrites `file` (fragmented, after its `finish()`) as a plain one, from what was
    // written to it: its packets, read back by our writer's layout and checked against the
    // sizes and bytes they were written with, copied with the durations the encoder gave
    // them, nothing decoded (`report->levels` stays empty: the writer measured what it
    // gave). A file that no longer holds exactly those packets (changed since) is finished
    // as one left open is, with that report (finishFragments). Done at once for a file in
    // the plain layout; a file finished this way before reads as plain (done, frames -1).
    static Finished finishWritten(const AacTrackFile& file, FinishReport* report = nullptr);
};

} // namespace vt
