#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVPacket;

namespace vt {

// An M4A file with one AAC track, box for box what AacTrackFile's plain layout writes
// (the udta box with the muxer's name aside), written by our own code so that a long
// file's index costs two bytes a packet in memory rather than the muxer's fifty: three
// hours of audio are half a million packets. Packets come in order, each starting where
// the one before ends (times in samples, 1/48000 s); the first one's time below 0 is the
// encoder's priming, which the edit list hides. `finish()` writes the "moov" box after
// the audio, then flushes the file and fsyncs it and its folder.
class CompactAacFile {
public:
    // Creates (or replaces) the file for packets of `encoder` (only its setup is kept);
    // throws AudioFileError (fileCreation), leaving no file behind.
    CompactAacFile(const QString& path, const AVCodecContext* encoder);
    // Closes an unfinished file without completing it.
    ~CompactAacFile();
    CompactAacFile(const CompactAacFile&) = delete;
    CompactAacFile& operator=(const CompactAacFile&) = delete;

    // Throws AudioFileError (writing).
    void write(const AVPacket* packet);
    // Throws AudioFileError (finishing); one attempt only.
    void finish();

private:
    void put(const void* data, size_t size);
    void flush(int code);
    void writeMoov();

    QString path_;
    int fd_ = -1;
    bool finished_ = false;
    std::vector<uint8_t> buffer_; // bytes not yet written, the last ones before offset_
    int64_t offset_ = 0;          // where the next byte goes

    // The codec's setup.
    QByteArray config_;
    int64_t bitRate_ = 0;
    int channels_ = 1;
    int sampleRate_ = 48000;

    // The index.
    std::vector<uint16_t> sizes_;
    std::vector<std::pair<uint32_t, uint32_t>> durations_; // runs: count, duration
    struct Chunk {
        uint32_t firstSample;
        int64_t offset;
    };
    std::vector<Chunk> chunks_; // samples end to end, up to 1 MiB a chunk
    int64_t chunkBytes_ = 0;
    int64_t firstPts_ = 0, nextPts_ = 0;
    int64_t mdatStart_ = 0;     // the "mdat" header
    uint64_t totalBytes_ = 0;
};

} // namespace vt
