/*
 * Turns a session into the things an export needs: proposed file names, the message for the audio
 * export, and the text and audio files. The audio path inverts the model's cut ranges into kept
 * ranges for the trimmer, or copies the source when no line is excluded. Both writers work from
 * the model's current state, and the audio one holds the session folder until its write has ended.
 */
#include "VellumtapeCore/Session/SessionExport.h"

#include "VellumtapeCore/Audio/AudioError.h"
#include "VellumtapeCore/Session/AudioTrimmer.h"
#include "VellumtapeCore/Session/SpeakerDraftPrompt.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Transcription/TranscriptEdit.h"


namespace vt {

QString SessionExport::fileNameStem(const QDateTime& captureStart) {
    return captureStart.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HHmm"));
}

QString SessionExport::textFileName(const QDateTime& captureStart) {
    return fileNameStem(captureStart) + QStringLiteral(" 회의록.txt");
}

QString SessionExport::audioFileName(const QDateTime& captureStart) {
    return fileNameStem(captureStart) + QStringLiteral(" 녹음.m4a");
}

// Minutes are the largest unit. 125 seconds gives m = 2 and r = 5, so both parts appear; 3600
// gives m = 60 and r = 0, so the seconds part is dropped.
QString SessionExport::durationText(double seconds) {
    const qint64 s = SpeakerDraftPrompt::wholeSeconds(seconds);
    if (s <= 59) return QString::number(s) + QStringLiteral("초");
    const qint64 m = s / 60;
    const qint64 r = s % 60;
    if (r == 0) return QString::number(m) + QStringLiteral("분");
    return QString::number(m) + QStringLiteral("분 ") + QString::number(r) + QStringLiteral("초");
}

QString SessionExport::audioPanelMessage(const SessionModel& model) {
    if (model.excluded().isEmpty()) return {};
    double total = 0;
    for (const TimeRange& cut : model.cutRanges()) total += cut.length();
    return QStringLiteral("제외한 ") + durationText(total) + QStringLiteral(" 구간을 뺀 녹음을 저장합니다");
}

void SessionExport::writeText(const SessionModel& model, SessionModel::ExportFormat format, const QString& path) {
    // Checked before anything is written, as the atomic write would otherwise replace the
    // recording with text.
    if (AudioTrimmer::isSameFile(path, model.audioURL())) throw AudioError(AudioErrorCode::sameAsSource);
    writeFileAtomically(path, model.exportText(format).toUtf8());
}

QCoro::Task<void> SessionExport::writeAudio(const AudioMedia& media, SessionModel& model, QString path) {
    // Taken before the first co_await and kept in the coroutine frame, so it spans the whole
    // write. The model is read just before the waits; media is a reference and must outlive the
    // task.
    const std::shared_ptr<void> hold = model.holdFolder();
    const QString source = model.audioURL();
    if (model.excluded().isEmpty()) {
        co_await AudioTrimmer::copyAudio(source, path);
        co_return;
    }
    const QList<TimeRange> kept = TranscriptEdit::keptRanges(model.duration(), model.cutRanges());
    co_await AudioTrimmer::exportAudio(media, source, kept, path);
}

} // namespace vt
