/*
 * Sets FFmpeg's process-wide log level behind a once flag.
 */
#include "Platform/Audio/FfmpegLogging.h"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace vt {

void quietFfmpegLogging() {
    static std::once_flag once;
    // Concurrent first callers wait here until the level is set.
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

} // namespace vt
