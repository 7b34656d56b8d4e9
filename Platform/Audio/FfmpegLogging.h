#pragma once

namespace vt {

// Lowers FFmpeg's own logging to errors, once per process. Without it every encoder that
// closes prints its statistics ("Qavg: …") and muxers and demuxers chatter on stderr.
// Every entry point of our FFmpeg layer calls this before it touches FFmpeg; later calls
// do nothing, so a caller that wants FFmpeg's details can raise the level afterwards.
void quietFfmpegLogging();

} // namespace vt
