#pragma once

#include "Audio/TimeRange.h"
#include "RangeSelection/PrepareModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// Everything the capture controller hands to a range selection window: the source and
// the strip's bounds, and the loaders, players and actions the window calls. Every
// callback holds the controller weakly and turns into a no-op (a cancellation error for
// `compose`) once it is gone.
struct PrepareRequest {
    PrepareModel::Source source;
    TimeRange bounds;
    std::optional<double> earliestArchived;
    bool isSample = false;
    bool forcePreview = false;

    PrepareModel::LoadLevels loadLevels;
    PrepareModel::FillPending fillPending;
    // The preview player's composer.
    PreviewPlayer::Compose compose;
    // Absent for picked files.
    PrepareModel::LoadEvents loadEvents;
    PrepareModel::LoadTranscript loadTranscript;

    PrepareModel::Commit commit;
    PrepareModel::OnClose onClose;
    std::function<void()> requestCalendarReauth;
    PrepareModel::SaveAudio saveAudio;
    std::shared_ptr<const UnfinishedSaves> unfinishedSaves;
    // Absent when the Tessavin upload is switched off.
    PrepareModel::UploadToDebrief uploadToDebrief;
};

// The open range selection window as the capture controller holds it.
class PrepareWindowHandle {
public:
    virtual ~PrepareWindowHandle() = default;
    // Sizes the window, makes the application regular and active, brings it to the front.
    virtual void show() = 0;
    // Detaches the window from its model and orders it out (after the model closed).
    virtual void orderOut() = 0;
};

// Builds the window's model from the request, attaches it to the people directory, creates
// the window controller and starts the model (the window is shown by the caller).
using PrepareWindowFactory = std::function<std::unique_ptr<PrepareWindowHandle>(PrepareRequest request)>;

} // namespace vt
