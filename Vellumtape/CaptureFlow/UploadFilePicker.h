#pragma once

namespace vt {

class CaptureController;

// The file dialog of the upload entries: the audio or video files picked go to the capture
// controller (several are joined).
void pickAudioFilesToUpload(CaptureController& capture);

} // namespace vt
