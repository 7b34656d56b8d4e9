#pragma once

#include "VellumtapeCore/Calendar/MeetingEvent.h"
#include "VellumtapeCore/Live/LiveClient.h"
#include "VellumtapeCore/Live/LiveTranscriber.h"
#include "VellumtapeCore/CaptureRoad/CaptureHandOff.h"
#include "VellumtapeCore/ManualRecording/ManualRecordModel.h"
#include "VellumtapeCore/Stores/ManualSessionStore.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Usage/UsageEvent.h"
#include "Vellumtape/ManualRecording/ManualRecordCloseQuestion.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QTimer;

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class CalendarClient;
class DirectoryService;
class GoogleAuth;
class Preferences;
struct AppServices;
class ManualRecordWindowController;
class RecordingCoordinator;

// The start was refused because the workflow server does not answer.
class ManualStartBlocked : public Error {
public:
    enum class Code { outsideNetwork };
    ManualStartBlocked() : Error(description) {}
    Code code() const { return Code::outsideNetwork; }
    static const QString description; // "사내망 밖입니다. …"
};

// Owns the manual-recording window and connects its model to the recording coordinator,
// the calendar and the people directory, and hands a finished recording to the capture
// road. Also offers, at start, the recordings that were never stopped. Main thread; lives
// for the whole process.
class ManualRecordingController : public QObject, public ManualRecordCloseQuestion, private ManualRecordModel::Account {
    Q_OBJECT
public:
    // A modal question: the index of the chosen button.
    struct Alert {
        QString message;
        QString informative;
        QStringList buttons;
        // The button that Escape and the alert's own close stand for; none: they do nothing
        // (a question that must be answered with a button).
        int escape = -1;
    };

    // What the controller asks of the rest of the program: the workflow server, the
    // calendar, the user's answers and the live services. Every answer has the program's
    // default (the account's calendar, a modal alert, the save panel, the account's live
    // transcription and assistant); tests override what they stand in for.
    class Services {
    public:
        explicit Services(GoogleAuth& account);
        virtual ~Services();
        virtual QCoro::Task<bool> isReachable();
        // Whether the window is prefilled from the calendar at all.
        virtual bool hasCalendar() const { return true; }
        virtual QCoro::Task<MeetingEventLookup> loadEvents(double from, double to);
        // A modal question: the index of the button pressed, -1 for none.
        virtual int runAlert(const Alert& alert) { return showAlert(alert); }
        // The save panel: the chosen path for a proposed file name, or nothing when cancelled.
        virtual std::optional<QString> chooseSavePath(const QString& proposedName);
        // The live transcript of one recording, or none (the recording then runs without it).
        virtual std::unique_ptr<LiveTranscriber> makeTranscriber();
        // The assistant's answer to a question (the workflow server's "live-summary").
        virtual QCoro::Task<LiveClient::AnswerResult> askAssistant(QString text, QString question,
                                                                   QList<QPair<QString, QString>> history,
                                                                   QStringList attendees, QStringList keywords,
                                                                   QString instructions);

    private:
        GoogleAuth& account_;
        std::shared_ptr<CalendarClient> calendar_;
    };

    static constexpr double reachabilityTimeout = 4;
    static constexpr double prefillMargin = 300;
    static const QString windowTitle; // "vellumtape"

    // The calendar, the assistant, the live transcription and the e-mail are the account's.
    ManualRecordingController(RecordingCoordinator& coordinator, CaptureHandOff& capture, const AppServices& services,
                              QObject* parent = nullptr);
    ~ManualRecordingController() override;

    // Collaborators; the defaults are the real ones (tests replace them).
    // `services` outlives this controller; none: the program's own.
    void setServices(Services* services);
    DirectoryService* directory = nullptr;
    // The modal alert of the default services; the index of the button pressed, -1 for none.
    static int showAlert(const Alert& alert);
    // The clock of the prefill window, seconds since 1970.
    std::function<double()> clock;
    // Chip edits reach the transcript and the notes file this long after the last one.
    int keytermDebounceMs = 3000;
    // The window has an upload button, whose press is `uploadFileRequested`.
    bool offersUpload = false;

    LiveTranscriber* liveTranscriber() const { return live_.get(); }

    void show();
    // Offers each unfinished recording; `swept` is what a sweep made before the recorders
    // started found (none: sweep now).
    QCoro::Task<void> recoverUnfinished(std::optional<QList<ManualSession>> swept = std::nullopt);
    bool confirmDiscard();
    // The window's question before it closes during a recording: confirmDiscard().
    bool confirmCloseWhileRecording() override { return confirmDiscard(); }
    void save(const QString& text, const QString& name);
    void prefillFromCalendar();

    ManualRecordWindowController* window() const;
    ManualRecordModel* model() const;

    static QString proposedFileName(const QString& base, const QDateTime& at);
    // `stopped`: the recording was left stopped by "녹음 중지", not under way.
    static QString recoveryText(std::optional<double> startedAt, bool stopped = false);
    // Lies in a recording's folder while it is stopped by "녹음 중지", so that a recording
    // found after a quit is offered as what it was.
    static constexpr const char* stoppedMarker = "stopped";

signals:
    void recordingChanged(bool running);
    void settingsRequested();
    // The window's upload button (see `offersUpload`).
    void uploadFileRequested();
    // A usage event of the manual recording, the live transcript or the chat.
    void usageRecorded(vt::UsageEventKind kind, const vt::UsageAttrs& attrs);
    // A new model, before its window opens (tests set its clock here).
    void modelCreated(vt::ManualRecordModel* model);

private:
    // Starts the recording `model` asked for and gives it the answer.
    QCoro::Task<void> startFor(QPointer<ManualRecordModel> model);
    QCoro::Task<void> begin(QPointer<ManualRecordModel> model);
    QCoro::Task<void> prefill(QCoro::Task<MeetingEventLookup> lookup, double from, double to);
    void finish(const CaptureNotes& notes);
    void discard();
    void startLive();
    void stopLive();
    void ask(const QString& question);
    void windowClosed();
    void abandon(const ManualSession& session);

    // The model's own chip: the stored account's e-mail.
    QCoro::Task<std::optional<QString>> ownEmail() override;
    void observeChips();
    void chipsSettled();
    // Shows in the window what keeps the recording from being recorded, or clears it.
    void showRecorderProblem();

    RecordingCoordinator& coordinator_;
    CaptureHandOff& capture_;
    Preferences& preferences_;
    GoogleAuth& account_;
    std::unique_ptr<Services> ownServices_;
    Services* services_;
    QPointer<ManualRecordWindowController> window_;
    std::unique_ptr<LiveTranscriber> live_;
    QMetaObject::Connection notesObserver_;
    QTimer* chipTimer_ = nullptr;
    QStringList observedAttendees_;
    QStringList observedKeywords_;
    std::optional<QString> writeProblem_; // the manual writers' failure, until they recover
};

} // namespace vt
