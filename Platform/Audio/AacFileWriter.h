#pragma once

#include "Platform/Audio/AacEncoder.h"
#include "VellumtapeCore/Audio/UnfinishedChunk.h"
#include "VellumtapeCore/Recorder/AudioFileSink.h"

#include <QString>

#include <memory>
#include <optional>

namespace vt {

class AacTrackFile;
class AudioDecoding;

// An AAC-in-MP4 (".m4a") file written with FFmpeg: the native "aac" encoder at 48,000 Hz,
// mono, about 64,000 bit/s (AacEncoder), fed 32-bit float samples.
//
// A plain file (a composition's) is encoded at one quantiser weight
// (AacEncoder::Coding::fixedQuality), so that it is made of the same packets as the same
// audio encoded in stretches at once (SplicedAacEncoding); a chunk with rate control toward
// 64,000 bit/s (either may be given another coding). A plain file gets its "moov" box only from `finish()` (no fragments, no fast start);
// `finish()` then flushes the file and fsyncs it. A chunk (`Kind::chunk`) is written in
// fragments of about a second while it is open, each on disk before the next begins, so a
// crash loses at most the last second; `finish()` makes it the same plain file with its
// edit list (a stream copy of the packets this writer gave it, checked against them).
// When the disk refuses a fragment, the fragment stays in memory and `finish()` may be
// called again later: nothing given to a chunk is lost. A chunk also ends on a whole AAC
// frame (the last one filled with silence), so that any decoder gives exactly the samples
// the file declares. A writer destroyed unfinished completes its file quietly.
class AacFileWriter final : public AudioFileSink {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int bitRate = 64000;

    enum class Kind { plain, chunk };

    // Creates the file, encoded with `coding` or else its kind's; throws AudioFileError
    // (fileCreation). A chunk is never created over a file that is there.
    explicit AacFileWriter(const QString& path, Kind kind = Kind::plain,
                           std::optional<AacEncoder::Coding> coding = std::nullopt);
    ~AacFileWriter() override;
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    void write(const float* samples, qint64 frames) override;
    void finish() override;
    qint64 durableFrames() const override;
    bool isGone() const override;

    const QString& path() const { return path_; }
    // Samples handed to the encoder so far.
    qint64 framesWritten() const { return framesWritten_; }

    // The opener the chunk writers use in the program (Kind::chunk).
    static AudioFileOpener opener();
    // Finishes a chunk left unfinished (a crash, a full disk, damage): the plain file of the
    // packets on disk that decode, and a level sidecar of exactly that audio (read with
    // `decoding` where the finishing did not measure it).
    static UnfinishedChunk::Result finishUnfinished(const QString& path, const AudioDecoding& decoding);
    // finishUnfinished with `decoding`, which outlives the finisher.
    static UnfinishedChunk::Finisher finisher(const AudioDecoding& decoding);

private:
    QString path_;
    Kind kind_;
    std::unique_ptr<AacTrackFile> file_;
    std::unique_ptr<AacEncoder> encoder_;
    qint64 framesWritten_ = 0;
    bool drained_ = false; // the encoder has given all its packets
    bool finished_ = false;
};

} // namespace vt
