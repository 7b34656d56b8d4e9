#include "VellumtapeCore/Audio/LevelSidecar.h"

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/LevelAccumulator.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <vector>

namespace vt {

QUrl LevelSidecar::url(const QUrl& chunkURL) {
    return ChunkFile::replacingExtension(chunkURL, QString::fromLatin1(fileExtension));
}

QByteArray LevelSidecar::encode(const QList<float>& levels) {
    QByteArray bytes(levels.size() * 4, Qt::Uninitialized);
    char* out = bytes.data();
    for (const float v : levels) {
        qToLittleEndian(v, out);
        out += 4;
    }
    return bytes;
}

std::optional<QList<float>> LevelSidecar::decode(const QByteArray& bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    QList<float> levels(bytes.size() / 4);
    const char* in = bytes.constData();
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const float v = qFromLittleEndian<float>(in + i * 4);
        // Peaks lie in 0 … 1: anything else (NaN, infinities, negatives) is a foreign or
        // damaged file, and its chunk's levels are read again from the audio.
        if (!(v >= 0.0f && v <= 1.0f)) return std::nullopt;
        levels[i] = v;
    }
    return levels;
}

void LevelSidecar::write(const QList<float>& levels, const QUrl& chunkURL) {
    writeFileAtomically(url(chunkURL).toLocalFile(), encode(levels)); // throws FileSystemError
}

std::optional<QList<float>> LevelSidecar::read(const QUrl& chunkURL) {
    // A regular file only (never a FIFO or a link planted under the sidecar's name), and
    // never more than the levels of a day.
    const auto bytes = readRegularFile(url(chunkURL).toLocalFile(), qint64(86'400) * 4);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

void LevelSidecar::remove(const QUrl& chunkURL) {
    QFile::remove(url(chunkURL).toLocalFile());
}

std::optional<QList<float>> LevelSidecar::compute(const QUrl& audioURL, const AudioDecoding& decoder) {
    AudioDecoding::Options options;
    options.format = AudioDecoding::Format::Native;
    auto reader = decoder.open(audioURL.toLocalFile(), options);
    if (!reader) return std::nullopt;
    const double rate = reader->sampleRate();
    const int channels = reader->channels();
    if (!(rate > 0) || channels < 1) return std::nullopt;

    LevelAccumulator levels(rate);
    constexpr qint64 blockFrames = 8192;
    std::vector<float> buffer(size_t(blockFrames) * size_t(channels));
    for (;;) {
        const qint64 n = reader->read(buffer.data(), blockFrames);
        if (n <= 0) break; // the end, or a read failure: keep what was read
        const float* frame = buffer.data();
        for (qint64 f = 0; f < n; ++f, frame += channels) {
            float peak = std::fabs(frame[0]);
            for (int c = 1; c < channels; ++c) peak = std::max(peak, std::fabs(frame[c]));
            levels.addFramePeak(peak);
        }
    }
    return levels.finish();
}

} // namespace vt
