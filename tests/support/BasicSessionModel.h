#pragma once

#include "VellumtapeCore/CaptureFlow/SessionJobModel.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace vt {

// A session model that keeps what the capture controller tells it and announces each
// change: the job's phase, the transcript, the Drive file, the retry and the notes. It
// serves the plain session window of the capture controller's tests.
class BasicSessionModel : public QObject, public SessionJobModel {
    Q_OBJECT
public:
    BasicSessionModel(QString sessionDirectory, QString audioPath, QDateTime captureStart, QDateTime captureEnd,
                      QObject* parent = nullptr);

    void setPhase(const SessionJobPhase& phase) override;
    void setUtterances(const QList<Utterance>& utterances) override;
    void setDriveAudioFileId(const QString& fileId) override;
    void setJobId(const QString& jobId) override;
    void setRetryHandler(std::function<void()> retry) override;
    void setNotes(const CaptureNotes& notes) override;
    void loadPlayer() override;
    void clearSpeakerDraft() override {}
    void requestSpeakerDraft() override {}
    void reopen(const KeptTranscript& kept) override;

    const QString& sessionDirectory() const { return sessionDirectory_; }
    const QString& audioPath() const { return audioPath_; }
    const QDateTime& captureStart() const { return captureStart_; }
    const QDateTime& captureEnd() const { return captureEnd_; }
    const SessionJobPhase& phase() const { return phase_; }
    const QList<Utterance>& utterances() const { return utterances_; }
    const std::optional<QString>& driveAudioFileId() const { return driveAudioFileId_; }
    const std::optional<QString>& jobId() const { return jobId_; }
    const CaptureNotes& notes() const { return notes_; }
    bool canRetry() const { return bool(retry_); }
    // Runs the retry handler ("다시 시도").
    void retry();
    // Whether the audio file was there at the last loadPlayer().
    bool hasAudio() const { return hasAudio_; }

    // The text the plain window shows for the phase.
    QString phaseText() const;
    // One line per utterance: "[mm:ss] speaker: text".
    QString transcriptText() const;

signals:
    void changed();

private:
    QString sessionDirectory_;
    QString audioPath_;
    QDateTime captureStart_;
    QDateTime captureEnd_;
    SessionJobPhase phase_ = SessionJobPhase::transcribing();
    QList<Utterance> utterances_;
    std::optional<QString> driveAudioFileId_;
    std::optional<QString> jobId_;
    std::function<void()> retry_;
    CaptureNotes notes_;
    bool hasAudio_ = false;
};

} // namespace vt
