#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vt {

// Reads decoded audio from one file as 32-bit float frames, in order.
class AudioReader {
public:
    virtual ~AudioReader() = default;

    virtual double sampleRate() const = 0;
    virtual int channels() const = 0;

    // Reads up to `maxFrames` frames, interleaved (channels() floats each), into `out`.
    // Returns the number of frames read; 0 at the end of the file (or of the requested
    // window); -1 when reading or decoding failed, after which stoppedEarly() is true.
    virtual qint64 read(float* out, qint64 maxFrames) = 0;

    // Total frames handed out so far.
    virtual qint64 framesRead() const = 0;

    // True when the reader ended before the end of the file or window because the file
    // could not be read or decoded further (a damaged or cut-off file).
    virtual bool stoppedEarly() const = 0;
};

// Decoded audio held in memory: `samples` interleaved, `framesRead` frames of it.
struct DecodedAudio {
    std::vector<float> samples;
    double sampleRate = 0;
    int channels = 0;
    qint64 framesRead = 0;
    bool stoppedEarly = false;
};

// Opens audio files for decoding. Core code takes this interface; the platform layer
// implements it (FFmpeg), tests hand in fakes.
class AudioDecoding {
public:
    enum class Format {
        Native,  // the file's own sample rate and channels
        Mono48k, // 48 kHz, one channel (channels mixed down)
    };
    struct Options {
        Format format = Format::Mono48k;
        double start = 0;                // seconds from the file's first sample
        std::optional<double> duration;  // seconds; absent = to the end of the file
    };

    virtual ~AudioDecoding() = default;

    // A reader positioned at `options.start`, or nullptr when the file cannot be opened
    // or holds no audio stream.
    virtual std::unique_ptr<AudioReader> open(const QString& path, const Options& options) const = 0;
    std::unique_ptr<AudioReader> open(const QString& path) const { return open(path, Options{}); }

    // Decodes the whole file (or window) into memory; nothing when it cannot be opened.
    std::optional<DecodedAudio> decode(const QString& path, const Options& options) const;
    std::optional<DecodedAudio> decode(const QString& path) const { return decode(path, Options{}); }

    // Decodes the whole file (or window) block by block without keeping the samples: its
    // length in frames and whether decoding broke off (`samples` stays empty). Memory stays
    // a block's worth for any length. Nothing when it cannot be opened.
    std::optional<DecodedAudio> scan(const QString& path, const Options& options) const;
};

} // namespace vt
