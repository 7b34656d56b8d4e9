#pragma once

#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Audio/PreviewLine.h"
#include "VellumtapeCore/Audio/SpeechSegments.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Audio/TranscriptTrack.h"
#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Calendar/MeetingEventRule.h"
#include "VellumtapeCore/CaptureFlow/CaptureNotes.h"
#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Composition/UnfinishedSaves.h"
#include "VellumtapeCore/Composition/UploadLayout.h"
#include "VellumtapeCore/Directory/DirectoryEntry.h"
#include "VellumtapeCore/Playback/PlaybackClock.h"
#include "VellumtapeCore/Playback/PreviewPlayer.h"
#include "VellumtapeCore/Prepare/ChannelSelection.h"
#include "VellumtapeCore/Prepare/PrepareAutofill.h"
#include "VellumtapeCore/Prepare/PrepareLane.h"
#include "VellumtapeCore/Prepare/PrepareOutcome.h"
#include "VellumtapeCore/Prepare/PreparePreview.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "VellumtapeCore/Prepare/PrepareSource.h"
#include "VellumtapeCore/Prepare/PrepareSources.h"
#include "VellumtapeCore/Prepare/StartBlocker.h"
#include "VellumtapeCore/Prepare/StreamSignal.h"
#include "VellumtapeCore/Prepare/StripGeometry.h"
#include "VellumtapeCore/Support/CancelToken.h"
#include "VellumtapeCore/Support/WorkProgress.h"
#include "VellumtapeCore/Transcription/RecentNames.h"
#include "VellumtapeCore/Transcription/TranscriptionParameters.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class DirectoryService;
class Preferences;
class PrepareServices;

// The model behind the range selection window: which stretches of recorded audio become
// one capture, which streams it uses, who attended and which keywords help the
// speech-to-text service. It composes the window's parts (the selection, the sources,
// the preview, the autofill and the outcome), carries their changes to the window, and
// runs what spans them: the loads, the start and the end. The builder (the capture
// controller, or the practice session) feeds it through its `PrepareServices` and gets
// exactly one Outcome back through their `commit`, and one call of their `closed` when
// it ends. Main thread only; no widgets.
class PrepareModel : public QObject {
    Q_OBJECT
public:
    using Source = PrepareSource;
    using Lane = PrepareLane;
    using Handle = PrepareSelection::Handle;

    // The one result handed to `commit`.
    struct Outcome {
        ChannelSelection channels;
        TranscriptionParameters parameters;
        CaptureNotes notes;
        TimeRange selection;          // hull of the pieces
        QList<TimeRange> selections;  // the pieces, ascending
    };

    static constexpr double maxPiece = PrepareSelection::maxPiece;
    static constexpr double extensionStep = 86400; // most history one extension loads

    static const char* const selectHintKey; // "hint.prepareSelect.v1"

    // `services` must be given; `player` becomes a child of the model. Nothing runs before `start()`.
    PrepareModel(Source source, TimeRange bounds, std::optional<double> earliestArchived, bool isSample,
                 bool forcePreview, std::shared_ptr<PrepareServices> services, Preferences& preferences,
                 PreviewPlayer* player, QObject* parent = nullptr);
    ~PrepareModel() override;

    // What the window calls; the view asks it which buttons are offered.
    PrepareServices& services() const { return *services_; }
    // Where the model keeps its settings (the window keeps its height there too).
    Preferences& preferences() const { return preferences_; }
    QPointer<QObject> hostWindow; // the window that panels attach to

    // --- lifecycle and outcome ---
    void start();
    void close();
    // The footer's cancel and the window's close: ends the model unless it is finished or
    // a save or a send runs.
    void cancel();
    void begin();
    std::optional<StartBlocker> blocker() const { return outcome_.blocker(); }
    TranscriptionParameters parameters() const;

    const Source& source() const { return source_; }
    double cap() const { return selection_.cap(); }
    double floor() const { return selection_.floor(); }
    std::optional<double> earliestArchived() const { return earliestArchived_; }
    bool isSample() const { return isSample_; }
    bool isFinished() const { return finished_; }
    bool previewEnabled() const { return previewEnabled_; }
    PreviewPlayer* player() const { return player_; }
    PlaybackClock* playback() const { return playback_; }

    // --- selections, handles and playback ---
    const QList<TimeRange>& selections() const { return selection_.selections(); }
    TimeRange selection() const { return selection_.selection(); }
    const StripGeometry& geometry() const { return selection_.geometry(); }
    // For the timeline's zoom and pan; the bounds are not the timeline's to change.
    void setVisible(TimeRange visible) { selection_.setVisible(visible); }
    void zoom(double factor, double around) { selection_.zoom(factor, around); }
    void pan(double bySeconds) { selection_.pan(bySeconds); }
    bool extendingBack() const { return sources_.extendingBack(); }
    bool showsSelectHint() const { return showsSelectHint_; }

    void dragHandle(Handle handle, double x, double width) { selection_.dragHandle(handle, x, width); }
    void nudgeStart(double by) { selection_.nudgeStart(by); }
    void nudgeLength(double by) { selection_.nudgeLength(by); }
    void setStart(double t) { selection_.setStart(t); }
    // The first drag or click on the strip also ends the first-use hint.
    void apply(TimeRange range, bool removing, const QList<TimeRange>& base);
    // A calendar bar's click: the selection becomes the meeting's time (fitted into floor …
    // cap, at least 10 s and at most `maxPiece` long) and the detail window shows it. A
    // meeting wholly outside floor … cap changes nothing. The first-use hint stays.
    void selectMeeting(TimeRange meeting) { selection_.selectMeeting(meeting); }
    void scrollOverview(double x, double width) { selection_.scrollOverview(x, width); }
    void playFrom(double x, double width);
    void playFrom(double time, std::optional<TimeRange> window);
    void togglePlayback();
    void extendBack();

    QString headline() const;
    static QString durationText(double seconds);
    static QString offsetText(double seconds);
    static QString clockText(double epochSeconds);    // "HH:mm:ss"
    static QString dayClockText(double epochSeconds); // "M/d(E) HH:mm:ss", Korean day name

    // --- channels and levels ---
    const ChannelSelection& channels() const { return sources_.channels(); }
    void setChannels(const ChannelSelection& channels) { sources_.setChannels(channels); }
    const QList<Lane>& lanes() const { return sources_.lanes(); }
    const QList<StreamSignal>& streamSignals() const { return sources_.streamSignals(); }
    std::optional<StreamSignal> signal(const QString& stream) const { return sources_.signal(stream); }
    bool loadingLevels() const { return sources_.loadingLevels(); }
    const QList<TimeRange>& recordedSpans() const { return sources_.recordedSpans(); }
    const QList<SpeechSegment>& speechSegments() const { return preview_.speechSegments(); }
    const QList<SpeechSegment>& detectedSegments() const { return sources_.detectedSegments(); }
    std::optional<QString> uploadDetail() const;

    // --- attendees, keywords and events ---
    const QStringList& attendees() const { return autofill_.attendees(); }
    void setAttendees(const QStringList& attendees) { autofill_.setAttendees(attendees); }
    const QMap<QString, QString>& attendeeEmails() const { return autofill_.attendeeEmails(); }
    void setAttendeeEmails(const QMap<QString, QString>& emails) { autofill_.setAttendeeEmails(emails); }
    const QString& attendeeDraft() const { return autofill_.attendeeDraft(); }
    void setAttendeeDraft(const QString& draft) { autofill_.setAttendeeDraft(draft); }
    const QStringList& keywords() const { return autofill_.keywords(); }
    void setKeywords(const QStringList& keywords) { autofill_.setKeywords(keywords); }
    const QString& keywordDraft() const { return autofill_.keywordDraft(); }
    void setKeywordDraft(const QString& draft) { autofill_.setKeywordDraft(draft); }
    const RecentNames& recentNames() const { return autofill_.recentNames(); }
    const QList<DirectoryEntry>& directoryEntries() const { return autofill_.directoryEntries(); }
    const QList<MeetingEvent>& events() const { return autofill_.events(); }
    bool calendarNeedsReauth() const { return autofill_.calendarNeedsReauth(); }
    bool calendarAPIDisabled() const { return autofill_.calendarAPIDisabled(); }
    const std::optional<MeetingEventRule::Autofill>& autofill() const { return autofill_.autofill(); }
    const std::optional<MeetingEvent>& autofillEvent() const { return autofill_.autofillEvent(); }
    const std::optional<DirectoryEntry>& selfEntry() const { return autofill_.selfEntry(); }

    QList<DirectoryEntry> attendeeSuggestions() const { return autofill_.attendeeSuggestions(); }
    QList<DirectoryEntry> directorySuggestions() const { return autofill_.directorySuggestions(); }
    void pickDirectoryEntry(const DirectoryEntry& entry) { autofill_.pickDirectoryEntry(entry); }
    int eligibleKeywordCount() const { return autofill_.eligibleKeywordCount(); }
    QCoro::Task<std::optional<MeetingEventLookup>> reloadEvents() { return autofill_.reloadEvents(); }
    void attachDirectory(DirectoryService& service) { autofill_.attachDirectory(service); }

    // For the manual recording's attendees, which share the recent people.
    static QList<RecentNames::Person> linkedPeople(const QStringList& attendees, const QMap<QString, QString>& emails) {
        return PrepareAutofill::linkedPeople(attendees, emails);
    }

    // --- preview transcript ---
    const QList<PreviewLine>& previewLines() const { return preview_.previewLines(); }
    const QHash<qint64, QList<PreviewLine>>& previewLinesBySegment() const { return preview_.previewLinesBySegment(); }
    std::optional<TimeRange> previewWindow() const { return preview_.previewWindow(); }
    const QList<ChunkFile>& previewPending() const { return preview_.previewPending(); }
    bool previewBusy() const { return preview_.previewBusy(); }
    const std::optional<QString>& previewError() const { return preview_.previewError(); }
    QList<PreviewLine> selectionPreviewLines() const { return preview_.selectionPreviewLines(); }
    int selectedPendingCount() const { return preview_.selectedPendingCount(); }
    bool previewIsStale() const { return preview_.previewIsStale(); }
    TimeRange previewTargetWindow() const { return preview_.previewTargetWindow(); }
    void runPreview() { preview_.runPreview(); }

    // --- audio-only save and debrief upload (shown by the window) ---
    bool savingAudio() const { return outcome_.savingAudio(); }
    // While saving: how much of the audio is written, in whole percent (at most 99 until
    // the file is complete); nothing otherwise. Read again every half second while saving.
    std::optional<int> savePercent() const { return outcome_.savePercent(); }
    // The save button's text: "음성만 저장…", or "저장 중…" with the percent written.
    QString saveButtonText() const { return outcome_.saveButtonText(); }
    static constexpr int saveProgressTickMs = PrepareOutcome::saveProgressTickMs;
    bool sendingDebrief() const { return outcome_.sendingDebrief(); }
    void setSavingAudio(bool value) { outcome_.setSavingAudio(value); }
    void setSendingDebrief(bool value) { outcome_.setSendingDebrief(value); }
    // The save button: asks the window for a file (`savePathRequested`; nothing while no one
    // listens), which saves there through saveAudioOnly().
    void promptSaveAudioOnly();
    // Writes the selected pieces of the chosen channels to `path` (the export writes a
    // hidden sibling first, so an earlier file there survives a failed save).
    void saveAudioOnly(const QString& path) { outcome_.saveAudioOnly(path); }
    // Writes the audio to a fresh private temporary folder and uploads it to the chat bot;
    // on success it says so through `noticeRequested`, then the model finishes and closes.
    void sendDebrief();
    QString suggestedAudioFileName() const { return outcome_.suggestedAudioFileName(); }
    QString debriefTitle() const { return outcome_.debriefTitle(); }

signals:
    // Any published field changed; the specific signals below come first where one applies.
    void changed();
    void selectionsChanged();
    void geometryChanged();
    void lanesChanged();
    void channelsChanged();
    void signalsChanged();
    void derivedChanged();  // recorded spans and speech segments
    void peopleChanged();   // attendees, e-mails, drafts, keywords, recent names, directory
    void eventsChanged();   // events and the calendar flags
    void previewChanged();  // preview lines, window, pending, busy, error
    void stateChanged();    // loading, extending, hint, saving, sending

    // For the window: the save panel (the chosen path goes to saveAudioOnly()), showing the
    // saved file, the error alert, and a short notice of what was done and where.
    void savePathRequested(const QString& suggested);
    void revealRequested(const QString& path);
    void errorOccurred(const QString& description);
    void noticeRequested(const QString& title, const QString& text);

private:
    void connectParts();
    // The model is done: nothing loaded after this is applied.
    void finish();
    // The first-use hint goes for good.
    void dismissSelectHint();
    QCoro::Task<void> loadLanes(CancelToken token, TimeRange bounds);
    QCoro::Task<void> loadEarlierLanes(CancelToken token, TimeRange bounds);
    // Follows one play to its end: a composition that failed stops the clock.
    QCoro::Task<void> followPlay(QPointer<PreviewPlayer> player, double t, TimeRange w, QStringList streams);

    const Source source_;
    const std::optional<double> earliestArchived_;
    const bool isSample_;
    const std::shared_ptr<PrepareServices> services_;
    Preferences& preferences_;
    PreviewPlayer* const player_;
    PlaybackClock* const playback_;
    bool previewEnabled_ = false;
    bool showsSelectHint_ = false;
    bool finished_ = false;
    bool closed_ = false;
    std::optional<CancelSource> fillTask_;
    std::optional<CancelSource> eventsTask_;

    PrepareSelection selection_;
    PrepareSources sources_;
    PreparePreview preview_;
    PrepareAutofill autofill_;
    PrepareOutcome outcome_;
};

} // namespace vt
