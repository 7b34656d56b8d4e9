#pragma once

#include "Calendar/MeetingEvent.h"
#include "ManualRecording/CaptureHandOff.h"
#include "ManualRecording/ManualRecordModel.h"
#include "Stores/ManualSessionStore.h"
#include "Support/Error.h"
#include "Usage/UsageEvent.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class DirectoryService;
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
class ManualRecordingController : public QObject {
    Q_OBJECT
public:
    // A modal question: the index of the chosen button.
    struct Alert {
        QString message;
        QString informative;
        QStringList buttons;
    };

    static constexpr double reachabilityTimeout = 4;
    static constexpr double prefillMargin = 300;
    static const QString windowTitle; // "vellumtape"

    ManualRecordingController(RecordingCoordinator& coordinator, CaptureHandOff& capture, QObject* parent = nullptr);
    ~ManualRecordingController() override;

    // Outward callbacks, set by the shell.
    std::function<void(bool)> onRecordingChanged;
    std::function<void()> onSettings;
    std::function<void()> onUploadFile;

    // Collaborators; the defaults are the real ones (tests replace them).
    std::function<QCoro::Task<bool>()> isReachable;
    std::function<QCoro::Task<MeetingEventLookup>(double from, double to)> loadEvents;
    DirectoryService* directory = nullptr;
    std::function<int(const Alert&)> runAlert;
    // The save panel: the chosen path for a proposed file name, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& proposedName)> chooseSavePath;
    std::function<void(UsageEventKind, const UsageAttrs&)> recordUsage;
    // Called with every new model before its window opens (tests set its clock here).
    std::function<void(ManualRecordModel&)> prepareModel;
    // The clock of the prefill window, seconds since 1970.
    std::function<double()> clock;

    void show();
    // Offers each unfinished recording; `swept` is what a sweep made before the recorders
    // started found (none: sweep now).
    QCoro::Task<void> recoverUnfinished(std::optional<QList<ManualSession>> swept = std::nullopt);
    bool confirmDiscard();
    void save(const QString& text, const QString& name);
    void prefillFromCalendar();

    ManualRecordWindowController* window() const;
    ManualRecordModel* model() const;

    static QString proposedFileName(const QString& base, const QDateTime& at);
    static QString recoveryText(std::optional<double> startedAt);

private:
    QCoro::Task<void> begin(QPointer<ManualRecordModel> model);
    void finish(const CaptureNotes& notes);
    void discard();
    void startLive();
    void stopLive();
    void ask(const QString& question);
    void windowClosed();
    void abandon(const ManualSession& session);

    RecordingCoordinator& coordinator_;
    CaptureHandOff& capture_;
    QPointer<ManualRecordWindowController> window_;
};

} // namespace vt
