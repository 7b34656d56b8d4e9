#pragma once

#include <QString>

#include <memory>

struct AVCodecContext;
struct AVPacket;

namespace vt {

// An M4A file with one AAC track, written packet by packet (times in samples, 1/48000 s).
// The "moov" box and the edit list that hides the encoder's priming are written by
// `finish()`, which then flushes the file and fsyncs it and its folder.
class AacTrackFile {
public:
    // Creates the file for packets of `encoder`; throws AudioFileError (fileCreation),
    // leaving no file behind.
    AacTrackFile(const QString& path, const AVCodecContext* encoder);
    // Closes an unfinished file without completing it.
    ~AacTrackFile();
    AacTrackFile(const AacTrackFile&) = delete;
    AacTrackFile& operator=(const AacTrackFile&) = delete;

    // Throws AudioFileError (writing).
    void write(AVPacket* packet);
    // Throws AudioFileError (finishing). One attempt only.
    void finish();

    const QString& path() const { return path_; }

private:
    struct State;
    QString path_;
    std::unique_ptr<State> s_;
};

} // namespace vt
