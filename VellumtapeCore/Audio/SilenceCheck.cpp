/*
 * Streams the file in its native format, block by block, and stops at the first sample that
 * reaches the threshold. Each failure answers false, so only a complete read can report silence.
 */
#include "VellumtapeCore/Audio/SilenceCheck.h"

#include <cmath>
#include <vector>

namespace vt {

bool SilenceCheck::isSilent(const AudioDecoding& decoding, const QString& path) {
    AudioDecoding::Options options;
    options.format = AudioDecoding::Format::Native;
    auto reader = decoding.open(path, options);
    if (!reader) return false;
    constexpr qint64 block = 8192;
    const int channels = std::max(1, reader->channels());
    std::vector<float> buffer;
    try {
        buffer.resize(size_t(block) * size_t(channels));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (;;) {
        const qint64 n = reader->read(buffer.data(), block);
        if (n < 0) return false; // a read that fails part-way: damaged, not silent
        // The end of the data proves silence only if the reader did not stop early.
        if (n == 0) return !reader->stoppedEarly();
        const size_t count = size_t(n) * size_t(channels);
        for (size_t i = 0; i < count; ++i)
            if (std::fabs(buffer[i]) >= threshold) return false;
    }
}

} // namespace vt
