#pragma once

#include "VellumtapeCore/Recorder/AudioBuffer.h"

#include <QString>

#include <functional>

namespace vt {

// What live transcription receives of the recording: every converted buffer (48 kHz,
// mono, float) with its stream name, "mic" or "sys". Called on the recorders' audio
// threads, once per buffer, while a sink is installed and the manual recording is not
// paused. It must copy what it needs and return at once: it neither blocks nor keeps
// or changes the buffer. Installed with RecordingCoordinator::setLiveSink.
using LiveAudioSink = std::function<void(const AudioBuffer& buffer, const QString& stream)>;

} // namespace vt
