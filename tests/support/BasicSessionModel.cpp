/*
 * Keeps the state of one session in memory and emits changed() so that listeners read it again.
 * The setters do not compare old and new values, so setting an equal value signals too. The text
 * methods build their strings from the current state at each call.
 */
#include "tests/support/BasicSessionModel.h"

#include <QFileInfo>

namespace vt {

BasicSessionModel::BasicSessionModel(QString sessionDirectory, QString audioPath, QDateTime captureStart,
                                     QDateTime captureEnd, QObject* parent)
    : QObject(parent), sessionDirectory_(std::move(sessionDirectory)), audioPath_(std::move(audioPath)),
      captureStart_(std::move(captureStart)), captureEnd_(std::move(captureEnd)) {
    // Nothing can be connected yet, so a changed() emitted here reaches no one.
    loadPlayer();
}

void BasicSessionModel::setPhase(const SessionJobPhase& phase) {
    phase_ = phase;
    emit changed();
}

void BasicSessionModel::setUtterances(const QList<Utterance>& utterances) {
    utterances_ = utterances;
    emit changed();
}

void BasicSessionModel::setDriveAudioFileId(const QString& fileId) {
    driveAudioFileId_ = fileId;
    emit changed();
}

// Unlike the other setters, this one emits no signal.
void BasicSessionModel::setJobId(const QString& jobId) { jobId_ = jobId; }

void BasicSessionModel::setRetryHandler(std::function<void()> retry) {
    retry_ = std::move(retry);
    emit changed();
}

void BasicSessionModel::setNotes(const CaptureNotes& notes) {
    notes_ = notes;
    emit changed();
}

void BasicSessionModel::reopen(const KeptTranscript& kept) {
    utterances_ = kept.utterances;
    notes_ = kept.notes;
    driveAudioFileId_ = kept.driveAudioFileId;
    jobId_ = kept.jobId;
    phase_ = SessionJobPhase::ready();
    // One signal after all fields are set, so no listener sees new utterances beside old notes.
    emit changed();
}

void BasicSessionModel::loadPlayer() {
    // Once found, the audio stays found; until then a later call looks again.
    if (hasAudio_) return;
    const QFileInfo info(audioPath_);
    // isFile() follows links, hence the separate test.
    hasAudio_ = info.isFile() && !info.isSymLink();
    if (hasAudio_) emit changed();
}

void BasicSessionModel::retry() {
    if (phase_.kind != SessionJobPhase::Kind::failed || !retry_) return;
    // Calling retry_ itself would let setRetryHandler replace the function while it runs.
    auto handler = retry_; // the handler may re-arm itself
    handler();
}

QString BasicSessionModel::phaseText() const {
    switch (phase_.kind) {
    case SessionJobPhase::Kind::preparing: return phase_.step.summary() + u'\n' + phase_.step.detail();
    case SessionJobPhase::Kind::failed: return phase_.message;
    case SessionJobPhase::Kind::transcribing: return QStringLiteral("전사 중…");
    case SessionJobPhase::Kind::ready: return QStringLiteral("전사 완료");
    }
    return {};
}

QString BasicSessionModel::transcriptText() const {
    QStringList lines;
    for (const Utterance& u : utterances_) {
        // Fractions are cut and minutes do not roll into hours: 3725.9 gives 62:05.
        const int s = int(u.start);
        lines << QStringLiteral("[%1:%2] %3: %4")
                     .arg(s / 60, 2, 10, QLatin1Char('0'))
                     .arg(s % 60, 2, 10, QLatin1Char('0'))
                     .arg(u.speakerId, u.text);
    }
    return lines.join(u'\n');
}

} // namespace vt
