#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace vt {

class AudioDecoding;

// The per-second peak levels beside a chunk: the chunk's name with "lvl" in place of its
// extension, holding bare little-endian 32-bit floats, one per second (the last one for
// a final partial second). No header; an empty file is a valid sidecar without values.
struct LevelSidecar {
    static constexpr const char* fileExtension = "lvl";

    static QUrl url(const QUrl& chunkURL);

    static QByteArray encode(const QList<float>& levels);
    // Nothing when the byte count is not a multiple of 4.
    static std::optional<QList<float>> decode(const QByteArray& bytes);

    // Writes atomically (a reader sees no sidecar or a whole one); throws vt::Error.
    static void write(const QList<float>& levels, const QUrl& chunkURL);
    // Nothing when the sidecar is missing, unreadable or wrongly sized.
    static std::optional<QList<float>> read(const QUrl& chunkURL);
    // Deletes the sidecar; a missing file or any failure is ignored.
    static void remove(const QUrl& chunkURL);

    // Decodes the audio file and returns its per-second peaks (the largest absolute
    // sample over all channels, capped at 1.0), streaming 8192 frames at a time. Nothing
    // when the file cannot be opened or has no usable sample rate; a read failure part
    // way gives the levels of what was read.
    static std::optional<QList<float>> compute(const QUrl& audioURL, const AudioDecoding& decoder);
};

} // namespace vt
