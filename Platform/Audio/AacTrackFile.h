#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct AVCodecContext;
struct AVCodecParameters;
struct AVPacket;

namespace vt {

// An M4A file with one AAC track, written packet by packet (times in samples, 1/48000 s).
//
// Plain layout: the "moov" box and the edit list that hides the encoder's priming are
// written by `finish()`, which then flushes the file and fsyncs it and its folder.
//
// Fragmented layout (a chunk being recorded): the header goes out at once and the packets
// follow in fragments of about a second, each flushed and fsynced when it is complete, so
// that what reached the disk reads back after a crash. Packet times are shifted so the
// priming packet starts at 0 (a fragment keeps no edit list). The file remembers the size
// and duration of every packet it was given: `finishWritten` turns it into the plain layout
// with its edit list from that (a stream copy, nothing decoded); `finishFragments` does so
// for a file no writer remembers (a crash left it open), keeping only packets that decode.
class AacTrackFile {
public:
    enum class Layout { plain, fragmented };
    static constexpr int fragmentSamples = 48000;

    // Creates the file for packets of `encoder`; throws AudioFileError (fileCreation),
    // leaving no file behind.
    AacTrackFile(const QString& path, const AVCodecContext* encoder, Layout layout = Layout::plain);
    // The same for packets copied from another file (times in samples).
    AacTrackFile(const QString& path, const AVCodecParameters* codec, Layout layout = Layout::plain);
    // Closes an unfinished file without completing it.
    ~AacTrackFile();
    AacTrackFile(const AacTrackFile&) = delete;
    AacTrackFile& operator=(const AacTrackFile&) = delete;

    // Throws AudioFileError (writing).
    void write(AVPacket* packet);
    // Throws AudioFileError (finishing). A plain file gets one attempt only. A fragmented
    // file gets its last fragment and stays fragmented (see finishFragments); when the disk
    // refused a fragment, a later call tries again.
    void finish();
    // Fragmented layout: writes the packets gathered so far as a fragment, flushes it and
    // fsyncs the file; throws AudioFileError (writing).
    void flushFragment();
    // Samples of the packets known to be on disk (fragmented layout; the priming included).
    qint64 durableSamples() const;
    // Fragmented layout: the file was found deleted (it, or its folder) when a fragment was
    // written; what it is given from then on goes nowhere.
    bool isUnlinked() const;
    // Fragmented layout: throws AudioFileError (writing) once for a fragment that the disk
    // refused during `write` (it stays in memory for the next try).
    void throwIfFailed();

    const QString& path() const { return path_; }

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
    // Rewrites a fragmented file as a plain one, in place: written beside, fsynced and
    // renamed over it. The file is read by our writer's layout alone (FragmentedChunkReader),
    // never by a demuxer, so a damaged box costs no more than its bytes. Every fragment
    // whose index and data agree is kept at its own time; a damaged fragment, and a packet
    // that does not decode to one frame, is a gap of silence frames, never a shift of what
    // follows. The file then declares exactly what any decoder gives. The first frame of
    // the timeline is the encoder's priming and is hidden by the edit list when audio
    // follows it. Safe on a file in the plain layout (done, nothing written, frames -1).
    static Finished finishFragments(const QString& path, FinishReport* report = nullptr);
    // Fragmented layout, after `finish()`: rewrites the file as a plain one in place, from
    // what was written to it: its packets, read back by our writer's layout and checked against the sizes and
    // bytes they were written with, copied with the durations the encoder gave them,
    // nothing decoded (`report->levels` stays empty: the writer measured what it gave).
    // A file that no longer holds exactly those packets (changed since) is finished as one
    // left open is, with that report (finishFragments). Done at once when the file is
    // plain already (its layout, or finished before).
    Finished finishWritten(FinishReport* report = nullptr);

private:
    struct State;
    void open(const AVCodecParameters* codec, Layout layout);
    QString path_;
    std::unique_ptr<State> s_;
};

} // namespace vt
