#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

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
// and duration of every packet it was given (`written()`): FragmentedChunkFinisher turns
// it into the plain layout with its edit list from that (a stream copy, nothing decoded),
// or, for a file no writer remembers (a crash left it open), from the packets that decode.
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
    // file gets its last fragment and stays fragmented (FragmentedChunkFinisher makes it
    // plain); when the disk refused a fragment, a later call tries again.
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

    Layout layout() const;
    // `finish()` completed.
    bool isFinished() const;
    // Fragmented layout: every packet given to the file, in order, the first one's time
    // before the shift, and an Adler-32 of their bytes: what the finished file is copied
    // from and checked against.
    struct Written {
        struct Packet {
            uint32_t size;
            uint32_t duration; // in samples
        };
        std::vector<Packet> packets;
        int64_t firstTime = 0;
        uint32_t checksum = 1;
    };
    const Written& written() const;
    // The track's codec as the file's header holds it.
    const AVCodecParameters* codecParameters() const;

private:
    struct State;
    void open(const AVCodecParameters* codec, Layout layout);
    QString path_;
    std::unique_ptr<State> s_;
};

} // namespace vt
