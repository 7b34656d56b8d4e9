#pragma once

#include <QString>

#include <qcorotask.h>

namespace vt {

class Preferences;

// The upload of a recording range into the user's direct-message channel with the chat
// bot. The chat-workspace client implements it; the range window only calls it.
class DebriefUpload {
public:
    virtual ~DebriefUpload() = default;
    // Uploads the finished file under `title`; returns once the upload is complete and
    // throws an error whose message the window shows.
    virtual QCoro::Task<void> send(QString filePath, QString title) = 0;
};

// Whether the range window offers the upload: "VELLUMTAPE_DEBRIEF" = "1" in the
// environment, otherwise the Boolean "experiment.debriefSend" (on while absent).
struct DebriefSettings {
    static bool isEnabled(const Preferences& preferences);
};

} // namespace vt
