#pragma once

#include "VellumtapeCore/Prepare/PrepareModel.h"

namespace vt {

// What a range selection window calls on whoever opened it (the capture controller, the
// practice session, a test): the strip's levels and sound, the calendar, the transcript,
// the buttons' work, and where the outcome and the close go. The model holds it shared:
// a load, a save or a send that is still running keeps it alive after the window went,
// so an implementation that reaches into a shorter-lived owner checks that it is still
// there. Main thread only.
class PrepareServices {
public:
    virtual ~PrepareServices() = default;

    // One row of levels per stream over `bounds`.
    virtual QCoro::Task<QList<PrepareModel::Lane>> loadLevels(TimeRange bounds) = 0;
    // The levels of a chunk the strip shows as pending; none: it stays pending.
    virtual QCoro::Task<std::optional<QList<float>>> fillPending(ChunkFile chunk) = 0;
    // The preview player's composer: the audio of `window` from `streams`.
    virtual QCoro::Task<AudioComposition> compose(TimeRange window, QStringList streams) = 0;

    // The calendar's meetings over `bounds`, when the window shows them (not for picked files).
    virtual bool hasEvents() const { return false; }
    virtual QCoro::Task<MeetingEventLookup> loadEvents(TimeRange bounds);
    // The calendar asks to sign in again.
    virtual void requestCalendarReauth() {}

    // The recorded transcript over `bounds`, when there is one (a rewind of the buffer).
    virtual bool hasTranscript() const { return false; }
    virtual QCoro::Task<TranscriptTrack> loadTranscript(TimeRange bounds);
    // Without a recorded transcript: turns composed audio whose time 0 stands for
    // `window.lower` into preview lines (the shared on-device transcriber); unless it is
    // offered, the preview stays off.
    virtual bool canTranscribePreview() const { return false; }
    virtual QCoro::Task<QList<PreviewLine>> transcribePreview(AudioComposition audio, TimeRange window);
    // The signed-in account's e-mail, when one is stored; none: the own chip is not added.
    virtual QCoro::Task<std::optional<QString>> selfEmail();

    // Writes the pieces to `path`, telling `progress` how far it has come; unless it is
    // offered, the window has no save and no send button.
    virtual bool canSaveAudio() const { return false; }
    virtual QCoro::Task<void> saveAudio(QList<TimeRange> pieces, ChannelSelection channels, QString path,
                                        std::shared_ptr<WorkProgress> progress);
    // Where a save of the audio keeps a note of its partial file while it runs; none: no notes.
    virtual std::shared_ptr<const UnfinishedSaves> unfinishedSaves() const { return nullptr; }
    // Uploads a saved file to the chat bot, when the upload is switched on.
    virtual bool canUploadToDebrief() const { return false; }
    virtual QCoro::Task<void> uploadToDebrief(QString path, QString title);

    // The one outcome, then the one close.
    virtual void commit(PrepareModel::Outcome outcome) = 0;
    virtual void closed() = 0;
};

} // namespace vt
