/*
 * Streams mono audio through one libswresample context that lives as long as its object: make sets
 * it up, convert feeds it block by block, and the destructor frees it.
 */
#include "Platform/Audio/SwrLiveResampler.h"

#include "Platform/Audio/FfmpegLogging.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <limits>

namespace vt {

std::unique_ptr<LiveResampler> SwrLiveResampler::make() {
    quietFfmpegLogging();
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    SwrContext* ctx = nullptr;
    const int rc = swr_alloc_set_opts2(&ctx, &mono, AV_SAMPLE_FMT_S16, outputRate, &mono, AV_SAMPLE_FMT_FLT, inputRate,
                                       0, nullptr);
    av_channel_layout_uninit(&mono);
    // swr_free accepts a null context, so all three failures can share this exit.
    if (rc < 0 || !ctx || swr_init(ctx) < 0) {
        swr_free(&ctx);
        return nullptr;
    }
    return std::unique_ptr<LiveResampler>(new SwrLiveResampler(ctx));
}

SwrLiveResampler::~SwrLiveResampler() { swr_free(&ctx_); }

// Returns the samples written to `out`, or a negative value on failure: -1 for counts that do not
// fit swr_convert's int parameters, otherwise its own error code.
qint64 SwrLiveResampler::convert(const float* in, qint64 count, qint16* out, qint64 capacity) {
    constexpr qint64 maxCount = std::numeric_limits<int>::max();
    if (count < 0 || count > maxCount || capacity < 0 || capacity > maxCount) return -1;
    const auto* input = reinterpret_cast<const uint8_t*>(in);
    auto* output = reinterpret_cast<uint8_t*>(out);
    return swr_convert(ctx_, &output, int(capacity), &input, int(count));
}

} // namespace vt
