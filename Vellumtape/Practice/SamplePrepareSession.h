#pragma once

#include "Vellumtape/Onboarding/PracticeSessions.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"

#include <QString>

#include <functional>
#include <memory>

namespace vt {

struct AppServices;

class PrepareWindowController;
class PreviewPlaybackFactory;

// The practice range selection: the real range window over the sample audio, laid on the
// timeline as if it had just been recorded, with the whole of it selected, the sample
// meeting as its calendar event and the sample lines as its preview. Starting hands
// nothing on: nothing is transcribed, uploaded or stored.
struct SamplePrepareSession {
    // `notes`: the attendees the sample meeting has (its own when empty).
    static MeetingEvent sampleEvent(double start, double end, const PracticeNotes& notes = {});
    static TranscriptTrack sampleTranscript(double start);

    // Builds the model over the sample at `audioPath` placed at start…start + 21.169, which
    // is kept while `keepAlive` is held; its commit calls `onStart` and drops the outcome. The caller owns the model (tests drive it without a window).
    // The attendees and keywords of `notes` stand in the window when given; the services'
    // preferences are the model's settings, their media read and compose the sample.
    static PrepareModel* makeModel(const AppServices& services, const QString& audioPath, double now,
                                   std::shared_ptr<PreviewPlaybackFactory> output, std::function<void()> onStart,
                                   std::function<void()> onClose, std::shared_ptr<void> keepAlive = {},
                                   const PracticeNotes& notes = {});

    // Shows the window and returns its controller (the caller keeps it while the window is
    // open), or nothing when the sample audio is missing.
    static PrepareWindowController* present(const AppServices& services, bool requireCoach, std::function<void()> onStart,
                                            std::function<void()> onClose, const PracticeNotes& notes = {});
};

} // namespace vt
