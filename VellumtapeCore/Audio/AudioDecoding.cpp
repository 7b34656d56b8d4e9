/*
 * Drains a reader from open() in blocks of 8192 frames, either keeping the samples (decode) or
 * only counting them (scan). Both loops end alike at the end of the audio and on a failure, so
 * stoppedEarly is what tells a damaged file from a complete one.
 */
#include "VellumtapeCore/Audio/AudioDecoding.h"

namespace vt {

std::optional<DecodedAudio> AudioDecoding::decode(const QString& path, const Options& options) const {
    auto reader = open(path, options);
    if (!reader) return std::nullopt;
    DecodedAudio out;
    out.sampleRate = reader->sampleRate();
    out.channels = std::max(1, reader->channels());
    constexpr qint64 block = 8192;
    // Spares regrowth when the length is known: 2 s of 48 kHz mono reserves 96001 floats. The
    // insert below still grows past it if needed.
    if (options.duration && *options.duration > 0)
        out.samples.reserve(size_t(*options.duration * out.sampleRate + 1) * size_t(out.channels));
    std::vector<float> buffer(size_t(block) * size_t(out.channels));
    for (;;) {
        const qint64 n = reader->read(buffer.data(), block);
        if (n <= 0) break;
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + n * out.channels);
    }
    // Asked only after the loop, once the last read has settled both values.
    out.framesRead = reader->framesRead();
    out.stoppedEarly = reader->stoppedEarly();
    return out;
}

std::optional<DecodedAudio> AudioDecoding::scan(const QString& path, const Options& options) const {
    auto reader = open(path, options);
    if (!reader) return std::nullopt;
    DecodedAudio out;
    out.sampleRate = reader->sampleRate();
    out.channels = std::max(1, reader->channels());
    constexpr qint64 block = 8192;
    std::vector<float> buffer(size_t(block) * size_t(out.channels));
    while (reader->read(buffer.data(), block) > 0) {
    }
    out.framesRead = reader->framesRead();
    out.stoppedEarly = reader->stoppedEarly();
    return out;
}

} // namespace vt
