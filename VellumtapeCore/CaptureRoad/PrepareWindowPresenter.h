#pragma once

#include "VellumtapeCore/Calendar/CalendarClient.h"
#include "VellumtapeCore/CaptureFlow/DebriefUpload.h"
#include "VellumtapeCore/CaptureRoad/PrepareWindowHandle.h"
#include "VellumtapeCore/Prepare/PrepareModel.h"
#include "VellumtapeCore/Usage/UsageEvent.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <functional>
#include <memory>

namespace vt {

class AudioDecoding;
class AudioMedia;
class CaptureRun;
class GoogleAuth;
class Preferences;
class RecordingCoordinator;

// The range selection window of the rewind and of picked files: one at a time, opened over
// what the window reads (the buffer as it lay when it opened, or the files on one
// timeline), and what it commits goes to the capture run.
class PrepareWindowPresenter : public QObject {
    Q_OBJECT
public:
    struct Parts {
        RecordingCoordinator* coordinator = nullptr;
        GoogleAuth* auth = nullptr;
        Preferences* preferences = nullptr;
        QUrl calendarApiBase; // empty: the sign-in's API base
        const AudioMedia* media = nullptr;
        const AudioDecoding* decoding = nullptr;
        PrepareWindowFactory makeWindow;
        std::shared_ptr<DebriefUpload> debriefUpload; // the window's Tessavin upload
        CaptureRun* run = nullptr;
        std::function<double()> now; // epoch seconds
    };

    static constexpr double prepareHistorySeconds = 1800;

    explicit PrepareWindowPresenter(Parts parts, QObject* parent = nullptr);
    ~PrepareWindowPresenter() override;

    // The rewind: the last `secondsBack` seconds in the range selection window, once the
    // chunks open now are closed (the window opens when the writers are done with them).
    void beginCapture(double secondsBack);
    // Picked audio files in the range selection window.
    void openExistingFiles(const QList<QUrl>& urls);
    // The open window, if any.
    PrepareWindowHandle* window() const { return window_.get(); }
    Preferences& preferences() const { return *parts_.preferences; }

    // The alert's text for picked files that cannot be read as audio, by name; `othersGoOn`:
    // the other picked files are opened.
    static QString unreadableText(const QStringList& names, bool othersGoOn);

signals:
    // The window opened or closed.
    void windowChanged();
    // The window asks for the calendar's consent again.
    void calendarReauthRequested(PrepareWindowHandle* prepare);
    // A failure the error alert tells.
    void errorOccurred(const QString& description);

private:
    // What a window calls: the part every window shares, and the rewind's and the picked
    // files' own.
    class PresenterServices;
    class RewindServices;
    class FileServices;

    void present(const PrepareModel::Source& source, CaptureOrigin origin);
    PrepareRequest request(const PrepareModel::Source& source, CaptureOrigin origin);
    void close();
    double now() const;
    QCoro::Task<void> rewind(double secondsBack);
    QCoro::Task<void> measureAndPresent(QList<QUrl> urls);

    Parts parts_;
    CalendarClient calendar_;
    std::unique_ptr<PrepareWindowHandle> window_;
};

} // namespace vt
