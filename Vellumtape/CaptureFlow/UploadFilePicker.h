#pragma once

namespace vt {

class PrepareWindowPresenter;

// The preference that keeps the folder of the last upload, where the next one starts.
inline constexpr const char* uploadFolderKey = "upload.lastFolder";

// The file dialog of the upload entries: the audio or video files picked go to the capture
// controller (several are joined). It opens in the folder of the last upload (else the
// music or home folder); while it is open, asking again brings it forward.
void pickAudioFilesToUpload(PrepareWindowPresenter& capture);

} // namespace vt
