#pragma once

#include <memory>

namespace vt {

class AudioDecoding;
class AudioMedia;
class CaptureBackend;
class DirectoryService;
class GoogleAuth;
class Preferences;

// The program's services, made once in main and handed to the delegate, which hands each
// flow and controller the ones it uses. Tests hand in their own (a sign-in pointed at a
// local fake, a fake sound server), so that nothing under test reaches the desktop's.
// Every service outlives the delegate.
struct AppServices {
    Preferences& preferences;
    GoogleAuth& account;
    const AudioMedia& media;                 // cut and compose the chunks
    const AudioDecoding& decoding;           // read them, the one the media reads with
    std::shared_ptr<CaptureBackend> backend; // the sound server's capture
    DirectoryService* directory = nullptr;   // the organisation's people (none: no suggestions)
};

} // namespace vt
