#pragma once

#include "Audio/ChunkFile.h"
#include "Audio/LevelTrack.h"
#include "Audio/PreviewLine.h"
#include "Audio/SpeechSegments.h"
#include "Audio/TimeRange.h"
#include "Audio/TranscriptTrack.h"
#include "Calendar/MeetingEvent.h"
#include "Calendar/MeetingEventRule.h"
#include "CaptureFlow/CaptureNotes.h"
#include "Composition/AudioComposition.h"
#include "Composition/UnfinishedSaves.h"
#include "Composition/UploadLayout.h"
#include "Directory/DirectoryEntry.h"
#include "Playback/PlaybackClock.h"
#include "Playback/PreviewPlayer.h"
#include "RangeSelection/ChannelSelection.h"
#include "RangeSelection/StartBlocker.h"
#include "RangeSelection/StreamSignal.h"
#include "RangeSelection/StripGeometry.h"
#include "Support/CancelToken.h"
#include "Support/WorkProgress.h"
#include "Transcription/RecentNames.h"
#include "Transcription/TranscriptionParameters.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace vt {

class DirectoryService;
class PrepareServices;

// The model behind the range selection window: which stretches of recorded audio become
// one capture, which streams it uses, who attended and which keywords help the
// speech-to-text service. The builder (the capture controller, or the practice session)
// feeds it through its `PrepareServices` and gets exactly one Outcome back through their
// `commit`, and one call of their `closed` when it ends. Main thread only; no widgets.
class PrepareModel : public QObject {
    Q_OBJECT
public:
    // What the window was opened for: a rewind of the rolling buffer (epoch seconds) or
    // picked files laid out on one timeline (seconds from their start).
    struct Source {
        enum class Kind { drag, upload };
        Kind kind = Kind::drag;
        TimeRange range;         // drag
        UploadLayout::Plan plan; // upload
        // upload of a manual recording: when it was recorded (seconds since 1970), from its
        // chunks' names, so the capture carries its real times whenever it is sent
        std::optional<TimeRange> recordedAt;

        static Source drag(TimeRange range) { return {Kind::drag, range, {}, std::nullopt}; }
        static Source upload(UploadLayout::Plan plan, std::optional<TimeRange> recordedAt = std::nullopt) {
            return {Kind::upload, {}, std::move(plan), recordedAt};
        }
        bool isDrag() const { return kind == Kind::drag; }
        bool isUpload() const { return kind == Kind::upload; }
    };

    // One row of level data per stream.
    struct Lane {
        QString id;     // stream name: "mic", "sys" or "file"
        QString label;  // shown beside the row
        QString symbol; // name of the icon
        LevelTrack track;
        friend bool operator==(const Lane&, const Lane&) = default;
    };

    enum class Handle { start, end };

    // The one result handed to `commit`.
    struct Outcome {
        ChannelSelection channels;
        TranscriptionParameters parameters;
        CaptureNotes notes;
        TimeRange selection;          // hull of the pieces
        QList<TimeRange> selections;  // the pieces, ascending
    };

    static constexpr double maxPiece = 10800;       // longest piece a handle or nudge makes, and longest capture
    static constexpr double minPiece = 10;          // shortest piece a handle or nudge makes
    static constexpr double growthInterval = 0.12;  // seconds between two growths of the strip during a drag
    static constexpr double extensionStep = 86400;  // most history one extension loads
    static constexpr int signalsDelayMs = 120;
    static constexpr int reloadDelayMs = 400;
    static constexpr float speechThreshold = 0.0178f;
    static constexpr double previewQuietGap = 60;

    static const char* const channelsKey;       // "capture.channels"
    static const char* const recentNamesKey;    // "capture.recentAttendees"
    static const char* const selectHintKey;     // "hint.prepareSelect.v1"

    // `services` must be given; `player` becomes a child of the model. Nothing runs before `start()`.
    PrepareModel(Source source, TimeRange bounds, std::optional<double> earliestArchived, bool isSample,
                 bool forcePreview, std::shared_ptr<PrepareServices> services, PreviewPlayer* player,
                 QObject* parent = nullptr);
    ~PrepareModel() override;

    // What the window calls; the view asks it which buttons are offered.
    PrepareServices& services() const { return *services_; }
    QPointer<QObject> hostWindow; // the window that panels attach to
    // Monotonic seconds for the growth pacing of handle drags (tests set it).
    std::function<double()> clock;

    // --- lifecycle and outcome ---
    void start();
    void close();
    // The footer's cancel and the window's close: ends the model unless it is finished or
    // a save or a send runs.
    void cancel();
    void begin();
    std::optional<StartBlocker> blocker() const;
    TranscriptionParameters parameters() const;

    const Source& source() const { return source_; }
    double cap() const { return cap_; }
    double floor() const { return floor_; }
    std::optional<double> earliestArchived() const { return earliestArchived_; }
    bool isSample() const { return isSample_; }
    bool isFinished() const { return finished_; }
    bool previewEnabled() const { return previewEnabled_; }
    PreviewPlayer* player() const { return player_; }
    PlaybackClock* playback() const { return playback_; }

    // --- selections, handles and playback ---
    const QList<TimeRange>& selections() const { return selections_; }
    TimeRange selection() const; // hull, or [floor, cap] without pieces
    const StripGeometry& geometry() const { return geometry_; }
    // For the timeline's zoom and pan; the bounds are not the timeline's to change.
    void setVisible(TimeRange visible);
    void zoom(double factor, double around);
    void pan(double bySeconds);
    bool extendingBack() const { return extendingBack_; }
    bool showsSelectHint() const { return showsSelectHint_; }

    void dragHandle(Handle handle, double x, double width);
    void nudgeStart(double by);
    void nudgeLength(double by);
    void setStart(double t);
    void apply(TimeRange range, bool removing, const QList<TimeRange>& base);
    // A calendar bar's click: the selection becomes the meeting's time (fitted into floor …
    // cap, at least 10 s and at most `maxPiece` long) and the detail window shows it. A
    // meeting wholly outside floor … cap changes nothing. The first-use hint stays.
    void selectMeeting(TimeRange meeting);
    void scrollOverview(double x, double width);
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
    const ChannelSelection& channels() const { return channels_; }
    void setChannels(const ChannelSelection& channels);
    const QList<Lane>& lanes() const { return lanes_; }
    const QList<StreamSignal>& streamSignals() const { return signals_; }
    std::optional<StreamSignal> signal(const QString& stream) const;
    bool loadingLevels() const { return loadingLevels_; }
    const QList<TimeRange>& recordedSpans() const { return recordedSpans_; }
    const QList<SpeechSegment>& speechSegments() const { return speechSegments_; }
    const QList<SpeechSegment>& detectedSegments() const { return detectedSegments_; }
    std::optional<QString> uploadDetail() const;
    static ChannelSelection loadChannels();

    // --- attendees, keywords and events ---
    const QStringList& attendees() const { return attendees_; }
    void setAttendees(const QStringList& attendees);
    const QMap<QString, QString>& attendeeEmails() const { return attendeeEmails_; }
    void setAttendeeEmails(const QMap<QString, QString>& emails);
    const QString& attendeeDraft() const { return attendeeDraft_; }
    void setAttendeeDraft(const QString& draft);
    const QStringList& keywords() const { return keywords_; }
    void setKeywords(const QStringList& keywords);
    const QString& keywordDraft() const { return keywordDraft_; }
    void setKeywordDraft(const QString& draft);
    const RecentNames& recentNames() const { return recentNames_; }
    const QList<DirectoryEntry>& directoryEntries() const { return directoryEntries_; }
    const QList<MeetingEvent>& events() const { return events_; }
    bool calendarNeedsReauth() const { return calendarNeedsReauth_; }
    bool calendarAPIDisabled() const { return calendarAPIDisabled_; }
    const std::optional<MeetingEventRule::Autofill>& autofill() const { return autofill_; }
    const std::optional<MeetingEvent>& autofillEvent() const { return autofillEvent_; }
    const std::optional<DirectoryEntry>& selfEntry() const { return selfEntry_; }

    QList<DirectoryEntry> attendeeSuggestions() const;
    QList<DirectoryEntry> directorySuggestions() const;
    void pickDirectoryEntry(const DirectoryEntry& entry);
    int eligibleKeywordCount() const;
    QCoro::Task<std::optional<MeetingEventLookup>> reloadEvents();
    void attachDirectory(DirectoryService& service);

    static RecentNames loadRecentNames();
    static void saveRecentNames(const RecentNames& names);
    static QList<RecentNames::Person> linkedPeople(const QStringList& attendees, const QMap<QString, QString>& emails);

    // --- preview transcript ---
    const QList<PreviewLine>& previewLines() const { return previewLines_; }
    const QHash<qint64, QList<PreviewLine>>& previewLinesBySegment() const { return previewLinesBySegment_; }
    std::optional<TimeRange> previewWindow() const { return previewWindow_; }
    const QList<ChunkFile>& previewPending() const { return previewPending_; }
    bool previewBusy() const { return previewBusy_; }
    const std::optional<QString>& previewError() const { return previewError_; }
    QList<PreviewLine> selectionPreviewLines() const;
    int selectedPendingCount() const;
    bool previewIsStale() const;
    TimeRange previewTargetWindow() const;
    void runPreview();

    // --- audio-only save and debrief upload (shown by the window) ---
    bool savingAudio() const { return savingAudio_; }
    // While saving: how much of the audio is written, in whole percent (at most 99 until
    // the file is complete); nothing otherwise. Read again every half second while saving.
    std::optional<int> savePercent() const;
    // The save button's text: "음성만 저장…", or "저장 중…" with the percent written.
    QString saveButtonText() const;
    static constexpr int saveProgressTickMs = 500;
    bool sendingDebrief() const { return sendingDebrief_; }
    void setSavingAudio(bool value);
    void setSendingDebrief(bool value);
    // The save button: asks `chooseSavePath` for a file, then saves there.
    void promptSaveAudioOnly();
    // Writes the selected pieces of the chosen channels to `path` (the export writes a
    // hidden sibling first, so an earlier file there survives a failed save).
    void saveAudioOnly(const QString& path);
    // Writes the audio to a fresh private temporary folder and uploads it to the chat bot;
    // on success it says so through `showNotice`, then the model finishes and closes.
    void sendDebrief();
    QString suggestedAudioFileName() const;
    QString debriefTitle() const;

    // Set by the window: the save panel (calls back with the chosen path), showing the
    // saved file, the error alert, and a short notice of what was done and where.
    std::function<void(QString suggested, std::function<void(QString)> done)> chooseSavePath;
    std::function<void(QString path)> revealFile;
    std::function<void(QString description)> showError;
    std::function<void(QString title, QString text)> showNotice;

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

private:
    // For a rewind, the stretch of the buffer from the first selected piece to the last.
    std::optional<TimeRange> bufferedStretch() const;
    // Sets one of the busy flags and tells the observers when it changed.
    void setStateFlag(bool& flag, bool value);
    using Pieces = QList<TimeRange>;

    QStringList usedStreams() const;
    void setSelections(Pieces pieces);
    void replaceFirst(TimeRange range);
    void replaceLast(TimeRange range);
    TimeRange firstPiece() const;
    TimeRange lastPiece() const;
    double movedStart(double lo, double hi, double wanted) const;
    double movedEnd(double lo, double hi, double wanted) const;
    void setGeometry(const StripGeometry& geometry);
    void setLanes(QList<Lane> lanes);
    void setLoadingLevels(bool value);
    void setExtendingBack(bool value);
    void firstLanesApplied();

    QCoro::Task<void> fillPendingChunks(CancelToken token);
    QCoro::Task<std::optional<MeetingEventLookup>> reloadEvents(CancelToken token);
    void scheduleSignals();
    void deriveSignals();
    void rebuildDerived();
    void dropSilentChannelsOnce();
    static void saveChannels(const ChannelSelection& channels);

    void applyMeetingEvent();
    void setDirectoryEntries(const QList<DirectoryEntry>& entries);
    void adoptDirectory(const QList<DirectoryEntry>& entries);
    void resolveSelf(const QList<DirectoryEntry>& entries);
    void ensureSelfAttendee();
    void rememberFilled();
    void refillNamesFromDirectory();
    void mergeEventEmails(const MeetingEvent& event);

    bool passesStreamFilter(const PreviewLine& line) const;
    void setPreviewLines(QList<PreviewLine> lines);
    void indexPreviewLines();
    void reloadTranscript();
    void scheduleTranscriptReload();
    void setPreviewBusy(bool value);
    void cancelPreviewTask();
    void reportFailure(const std::exception& e);

    const Source source_;
    const double cap_;
    double floor_;
    const std::optional<double> earliestArchived_;
    const bool isSample_;
    bool previewEnabled_ = false;

    bool extendingBack_ = false;
    Pieces selections_;
    StripGeometry geometry_;
    ChannelSelection channels_;
    QStringList attendees_;
    QMap<QString, QString> attendeeEmails_;
    QList<DirectoryEntry> directoryEntries_;
    QString attendeeDraft_;
    QStringList keywords_;
    QString keywordDraft_;
    QList<Lane> lanes_;
    QList<StreamSignal> signals_;
    bool loadingLevels_ = true;
    RecentNames recentNames_;
    PlaybackClock* playback_ = nullptr;
    QList<MeetingEvent> events_;
    bool calendarNeedsReauth_ = false;
    bool calendarAPIDisabled_ = false;
    bool savingAudio_ = false;
    std::shared_ptr<WorkProgress> saveProgress_;
    std::optional<int> shownSavePercent_;
    QTimer saveProgressTick_;
    bool sendingDebrief_ = false;
    bool showsSelectHint_ = false;
    QList<PreviewLine> previewLines_;
    QHash<qint64, QList<PreviewLine>> previewLinesBySegment_;
    std::optional<TimeRange> previewWindow_;
    QList<ChunkFile> previewPending_;
    bool previewBusy_ = false;
    std::optional<QString> previewError_;
    QList<TimeRange> recordedSpans_;
    QList<SpeechSegment> speechSegments_;
    QList<SpeechSegment> detectedSegments_;

    bool finished_ = false;
    bool closed_ = false;
    bool droppedSilentOnce_ = false;
    bool firstLanesApplied_ = false;
    double lastGrowth_ = -std::numeric_limits<double>::infinity(); // monotonic seconds
    std::optional<CancelSource> fillTask_;
    std::optional<CancelSource> eventsTask_;
    std::optional<CancelSource> previewTask_;
    quint64 previewRuns_ = 0; // counts on-demand runs, so a superseded run leaves the busy flag alone
    std::optional<MeetingEventRule::Autofill> autofill_;
    std::optional<MeetingEvent> autofillEvent_;
    QMetaObject::Connection transcriptObserver_;
    QMetaObject::Connection directoryConnection_;
    std::optional<DirectoryEntry> selfEntry_;

    const std::shared_ptr<PrepareServices> services_;
    PreviewPlayer* player_ = nullptr;

    QTimer signalsDebounce_;
    QTimer reloadDebounce_;
};

} // namespace vt
