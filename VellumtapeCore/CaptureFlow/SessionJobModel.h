#pragma once

#include "VellumtapeCore/CaptureFlow/CaptureNotes.h"
#include "VellumtapeCore/CaptureFlow/CaptureProgress.h"
#include "VellumtapeCore/CaptureFlow/KeptTranscript.h"
#include "VellumtapeCore/Transcription/Utterance.h"

#include <QList>
#include <QString>

#include <functional>

namespace vt {

// The progress of one capture as its session window shows it.
struct SessionJobPhase {
    enum class Kind { preparing, failed, transcribing, ready };

    Kind kind = Kind::transcribing;
    CaptureProgress step = CaptureProgress::extracting; // preparing
    QString message;                                    // failed: what the window shows
    QString detail;                                     // failed: what "오류 복사" copies when it says more

    static SessionJobPhase preparing(CaptureProgress step) { return {Kind::preparing, step, {}, {}}; }
    static SessionJobPhase failed(QString message, QString detail = {}) {
        return {Kind::failed, CaptureProgress::extracting, std::move(message), std::move(detail)};
    }
    static SessionJobPhase transcribing() { return {Kind::transcribing, CaptureProgress::extracting, {}, {}}; }
    static SessionJobPhase ready() { return {Kind::ready, CaptureProgress::extracting, {}, {}}; }

    friend bool operator==(const SessionJobPhase&, const SessionJobPhase&) = default;
};

// The session model as the capture controller drives it: the job's phase, the
// transcript, the Drive file, the retry, and the meeting data that came with the capture.
// Every call happens on the main thread. The controller's job keeps the model alive
// after its window has closed and goes on writing into it.
class SessionJobModel {
public:
    virtual ~SessionJobModel() = default;

    virtual void setPhase(const SessionJobPhase& phase) = 0;
    virtual void setUtterances(const QList<Utterance>& utterances) = 0;
    virtual void setDriveAudioFileId(const QString& fileId) = 0;
    virtual void setJobId(const QString& jobId) = 0;
    // Offered by the failed view as "다시 시도"; an empty function offers nothing.
    virtual void setRetryHandler(std::function<void()> retry) = 0;
    // attendees, keywords, eventTitle and attendeeEmails
    virtual void setNotes(const CaptureNotes& notes) = 0;
    // Opens the player on the audio file when it has none yet.
    virtual void loadPlayer() = 0;
    virtual void clearSpeakerDraft() = 0;
    virtual void requestSpeakerDraft() = 0;
    // Opens a transcript kept by an earlier run again, in the phase ready.
    virtual void reopen(const KeptTranscript& kept) = 0;
};

} // namespace vt
