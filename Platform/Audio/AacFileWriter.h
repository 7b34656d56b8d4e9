#pragma once

#include "Capture/AudioFileSink.h"

#include <QString>

#include <memory>

namespace vt {

class AacEncoder;
class AacTrackFile;

// An AAC-in-MP4 (".m4a") file written with FFmpeg: the native "aac" encoder at 48,000 Hz,
// mono, 64,000 bit/s (AacEncoder), fed 32-bit float samples. The "moov" box is written
// only by `finish()` (no fragments, no fast start); `finish()` then flushes the file and
// fsyncs it. A writer destroyed unfinished completes its file quietly.
class AacFileWriter final : public AudioFileSink {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int bitRate = 64000;

    // Creates the file; throws AudioFileError (fileCreation).
    explicit AacFileWriter(const QString& path);
    ~AacFileWriter() override;
    AacFileWriter(const AacFileWriter&) = delete;
    AacFileWriter& operator=(const AacFileWriter&) = delete;

    void write(const float* samples, qint64 frames) override;
    void finish() override;

    const QString& path() const { return path_; }
    // Samples handed to the encoder so far.
    qint64 framesWritten() const { return framesWritten_; }

    // The opener the chunk writers use in the program.
    static AudioFileOpener opener();

private:
    QString path_;
    std::unique_ptr<AacTrackFile> file_;
    std::unique_ptr<AacEncoder> encoder_;
    qint64 framesWritten_ = 0;
    bool finished_ = false;
};

} // namespace vt
