#pragma once

// What a benchmark wrote must be what it says it is: an AAC file at 48 kHz, mono, that
// decodes to the end, to exactly as many samples as its own header declares and as many
// as the benchmark gave it. A benchmark whose output fails this stops with an error state
// rather than report a figure for a file nobody could play.
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "Platform/Audio/FfmpegAudioMedia.h"

#include <QString>

#include <cmath>
#include <optional>
#include <string>

namespace vt::bench {

// Nothing when the file at `path` decodes to `expectedFrames` samples, as its header
// declares; otherwise what is wrong, for SkipWithError.
inline std::optional<std::string> decodeProblem(const QString& path, qint64 expectedFrames) {
    const std::string name = path.toStdString();
    AudioDecoding::Options native;
    native.format = AudioDecoding::Format::Native;
    const FfmpegAudioDecoder decoder;
    const auto decoded = decoder.scan(path, native);
    if (!decoded) return name + ": cannot be opened for decoding";
    if (decoded->stoppedEarly) return name + ": decoding broke off";
    if (decoded->sampleRate != 48000 || decoded->channels != 1)
        return name + ": decodes as " + std::to_string(decoded->sampleRate) + " Hz, " +
               std::to_string(decoded->channels) + " channels";
    const auto seconds = FfmpegAudioMedia(decoder).audioDuration(path);
    if (!seconds) return name + ": declares no duration";
    const qint64 declared = std::llround(*seconds * 48000);
    if (declared != expectedFrames)
        return name + ": declares " + std::to_string(declared) + " samples, " + std::to_string(expectedFrames) +
               " were written";
    if (decoded->framesRead != declared)
        return name + ": declares " + std::to_string(declared) + " samples, decodes to " +
               std::to_string(decoded->framesRead);
    return std::nullopt;
}

} // namespace vt::bench
