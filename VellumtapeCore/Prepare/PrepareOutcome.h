#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Prepare/ChannelSelection.h"
#include "VellumtapeCore/Prepare/StartBlocker.h"
#include "VellumtapeCore/Prepare/StreamSignal.h"
#include "VellumtapeCore/Support/WorkProgress.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace vt {

class PrepareSelection;
class PrepareServices;
class PrepareSources;
struct PrepareSource;
class UnfinishedSaves;

// What a range window makes besides its capture: the audio-only save of the selected
// pieces of the chosen channels, and the upload of that audio to the chat bot; whether
// the capture may start at all.
class PrepareOutcome : public QObject {
    Q_OBJECT
public:
    static constexpr int saveProgressTickMs = 500;

    PrepareOutcome(const PrepareSource& source, const PrepareSelection& selection, const PrepareSources& sources,
                   std::shared_ptr<PrepareServices> services, QObject* parent = nullptr);

    // Why the selection cannot become a capture, if it cannot: longer than the longest
    // capture, or nothing to hear on the chosen channels.
    std::optional<StartBlocker> blocker() const;

    bool savingAudio() const { return savingAudio_; }
    // While saving: how much of the audio is written, in whole percent (at most 99 until
    // the file is complete); nothing otherwise.
    std::optional<int> savePercent() const;
    // The save button's text: "음성만 저장…", or "저장 중…" with the percent written.
    QString saveButtonText() const;
    bool sendingDebrief() const { return sendingDebrief_; }
    void setSavingAudio(bool value);
    void setSendingDebrief(bool value);
    bool busy() const { return savingAudio_ || sendingDebrief_; }

    // Writes the selected pieces of the chosen channels to `path` (the export writes a
    // hidden sibling first, so an earlier file there survives a failed save).
    void saveAudioOnly(const QString& path);
    // Writes the audio to a fresh private temporary folder and uploads it to the chat bot.
    void sendDebrief();
    QString suggestedAudioFileName() const;
    QString debriefTitle() const;

signals:
    void stateChanged(); // saving, sending
    void progressed();   // the save's shown percent changed
    void saved(QString path);
    void failed(QString description);
    // The upload is done: a notice says where the audio went.
    void debriefSent(QString noticeTitle, QString noticeText);

private:
    // For a rewind, the stretch of the buffer from the first selected piece to the last.
    std::optional<TimeRange> bufferedStretch() const;
    void reportFailure(std::exception_ptr failure);
    void setFlag(bool& flag, bool value);
    // The services and the pieces are held by the frame: the window may go while they work.
    QCoro::Task<void> save(std::shared_ptr<PrepareServices> services, QList<TimeRange> pieces, ChannelSelection channels,
                           QString path, std::shared_ptr<WorkProgress> progress,
                           std::shared_ptr<const UnfinishedSaves> notes, std::optional<TimeRange> buffered);
    QCoro::Task<void> send(std::shared_ptr<PrepareServices> services, QList<TimeRange> pieces, ChannelSelection channels,
                           QString title);

    const PrepareSource& source_;
    const PrepareSelection& selection_;
    const PrepareSources& sources_;
    const std::shared_ptr<PrepareServices> services_;

    bool savingAudio_ = false;
    std::shared_ptr<WorkProgress> saveProgress_;
    std::optional<int> shownSavePercent_;
    QTimer saveProgressTick_;
    bool sendingDebrief_ = false;
};

} // namespace vt
