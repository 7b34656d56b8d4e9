#pragma once

#include "Audio/ChunkFile.h"
#include "Audio/LevelTrack.h"
#include "Audio/TimeRange.h"
#include "Calendar/MeetingEvent.h"
#include "Capture/ChannelSelection.h"
#include "Capture/PrepareOutcome.h"
#include "Capture/PrepareSource.h"
#include "Playback/PreviewPlayer.h"
#include "Preview/TranscriptTrack.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// One row of the range window's strip: a stream's levels over the strip's bounds.
struct PrepareLane {
    QString id;
    QString label;
    QString symbol;
    LevelTrack track;
};

// Everything the capture controller hands to a range selection window: the source and
// the strip's bounds, and the loaders, players and actions the window calls. Every
// callback holds the controller weakly and turns into a no-op (a cancellation error for
// `compose`) once it is gone.
struct PrepareRequest {
    PrepareSource source;
    TimeRange bounds;
    std::optional<double> earliestArchived;
    bool isSample = false;
    bool forcePreview = false;

    std::function<QCoro::Task<QList<PrepareLane>>(TimeRange range)> loadLevels;
    std::function<QCoro::Task<std::optional<QList<float>>>(ChunkFile chunk)> fillPending;
    // The preview player's composer.
    PreviewPlayer::Compose compose;
    // Absent for picked files.
    std::function<QCoro::Task<MeetingEventLookup>(TimeRange range)> loadEvents;
    std::function<QCoro::Task<TranscriptTrack>(TimeRange range)> loadTranscript;

    std::function<void(PrepareOutcome outcome)> commit;
    std::function<void()> onClose;
    std::function<void()> requestCalendarReauth;
    std::function<QCoro::Task<void>(QList<TimeRange> ranges, ChannelSelection channels, QString path)> saveAudio;
    // Absent when the Tessavin upload is switched off.
    std::function<QCoro::Task<void>(QString path, QString title)> uploadToDebrief;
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
