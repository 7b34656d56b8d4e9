#pragma once

#include "VellumtapeCore/Session/SessionModel.h"

#include <QString>

class QWidget;

namespace vt {

class AudioMedia;

// The save panels of a session window: the transcript as text (with or without times) and
// the recording without the deleted stretches. Failures are shown in the error alert.
struct ExportPanel {
    static void present(SessionModel* model, QWidget* window);
    // `media` (outliving the panel) cuts and writes the audio; none: the save fails.
    static void presentAudio(SessionModel* model, const AudioMedia* media, QWidget* window);
    // "vellumtape 오류" with the description, offering to copy it.
    static void showError(const QString& description, QWidget* parent = nullptr);
};

} // namespace vt
