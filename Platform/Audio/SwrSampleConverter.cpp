/*
 * Turns interleaved float blocks into mono at a fixed rate through one libswresample context. make
 * checks the format and configures the context for it, mixing matrix included; convert then
 * accepts only blocks of that same format. Samples the resampler holds back in one call come out
 * in a later one, so blocks must be passed in stream order.
 */
#include "Platform/Audio/SwrSampleConverter.h"

#include "Platform/Audio/FfmpegLogging.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <limits>
#include <vector>

namespace vt {

std::unique_ptr<SwrSampleConverter> SwrSampleConverter::make(const CaptureFormat& from) {
    quietFfmpegLogging();
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(from.sampleRate > 0) || from.channels <= 0 || from.channels > 64) return nullptr;
    // The context takes an int rate, so a fractional one such as 44100.5 is refused rather than
    // cut to 44100.
    if (from.sampleRate > std::numeric_limits<int>::max() || std::floor(from.sampleRate) != from.sampleRate)
        return nullptr;
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, from.channels);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, 1);
    SwrContext* ctx = nullptr;
    int rc = swr_alloc_set_opts2(&ctx, &outLayout, AV_SAMPLE_FMT_FLTP, targetRate, &inLayout, AV_SAMPLE_FMT_FLT,
                                 int(from.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !ctx) {
        swr_free(&ctx);
        return nullptr;
    }
    if (from.channels > 1) {
        // One output channel, the mean of the inputs.
        std::vector<double> matrix(size_t(from.channels), 1.0 / from.channels);
        // The matrix has to be set before swr_init. Its single row holds one weight per input: for
        // stereo 0.5 and 0.5, so samples of 0.8 and 0.4 give 0.6.
        if (swr_set_matrix(ctx, matrix.data(), from.channels) < 0) {
            swr_free(&ctx);
            return nullptr;
        }
    }
    if (swr_init(ctx) < 0) {
        swr_free(&ctx);
        return nullptr;
    }
    return std::unique_ptr<SwrSampleConverter>(new SwrSampleConverter(ctx, from));
}

SwrSampleConverter::~SwrSampleConverter() { swr_free(&ctx_); }

qint64 SwrSampleConverter::convert(const RawAudio& in, float* out, qint64 capacity) {
    if (in.channels != from_.channels || in.sampleRate != from_.sampleRate || in.frames < 0 || capacity < 0)
        return -1;
    if (in.frames > std::numeric_limits<int>::max() || capacity > std::numeric_limits<int>::max()) return -1;
    // An empty block skips swr_convert, which leaves the samples held in the resampler where they
    // are.
    if (in.frames == 0) return 0;
    const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(in.samples)};
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out)};
    const int produced = swr_convert(ctx_, outPlanes, int(capacity), inPlanes, int(in.frames));
    return produced < 0 ? -1 : produced;
}

} // namespace vt
