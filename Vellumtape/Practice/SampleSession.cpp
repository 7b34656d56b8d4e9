/*
 * Opens the real session window on sample audio and later fills in a ready-made transcript.
 * `present` makes the folder, copies the audio, builds the model in the transcribing phase,
 * applies the notes, loads the player and shows the window. A one-shot timer then calls
 * `fillCannedTranscript`, which moves the model to ready. The model is the state shared by the
 * controller and the timer.
 */
#include "Vellumtape/Practice/SampleSession.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Onboarding/SampleTranscript.h"
#include "VellumtapeCore/Onboarding/SampleAudio.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Support/ShotMode.h"
#include "VellumtapeCore/Transcription/TranscriptBuilder.h"
#include "Vellumtape/Viewer/SessionWindowController.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace vt {

// The path is returned even if creating the folder throws, so callers must not take its existence
// for granted.
QString SampleSession::makeFolder() {
    const QString folder = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("vellumtape-sample-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    try {
        ensurePrivateFolder(folder);
    } catch (...) {
        // the viewer then plays silently
    }
    return folder;
}

namespace {

// Utterances are set before the phase turns ready, and the old speaker draft is cleared before a
// new one is requested. In shot mode fixed names, attendees and example addresses follow;
// attendees set earlier from the notes are kept.
void fillCannedTranscript(SessionModel& model) {
    model.setUtterances(TranscriptBuilder::utterances(SampleTranscript::response()));
    model.setPhase(SessionModel::Phase::makeReady());
    model.clearSpeakerDraft();
    model.requestSpeakerDraft();
    if (!ShotMode::isOn()) return;
    model.setSpeakerName(QStringLiteral("speaker_0"), QStringLiteral("정가온"));
    model.setDraftPhase(SpeakerDraftPhase::makeReady(ShotTranscriptLines::speakerDraft()));
    if (model.attendees().isEmpty()) model.setAttendees({QStringLiteral("정가온"), QStringLiteral("류새봄")});
    QMap<QString, QString> emails;
    for (const QString& name : model.attendees()) emails.insert(name, name + QStringLiteral("@example.com"));
    model.setAttendeeEmails(emails);
}

} // namespace

SessionWindowController* SampleSession::present(const AppServices& services, bool requireCoach, std::function<void()> onClose,
                                                const PracticeNotes& notes) {
    const QString folder = makeFolder();
    const QString audio = QDir(folder).filePath(SampleTranscript::audioFileName());
    if (!SampleAudio::copyTo(audio))
        DebugLog::shared().record(
            QStringLiteral("예시 오디오를 찾지 못했다 — 소리 없이 재생 위치만 흐른다 (scripts/make-sample-audio로 만든다)"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The session is placed so that it ends now: a 21.169 s sample starts about 21169 ms earlier.
    const QDateTime start = now.addMSecs(-qint64(SampleTranscript::duration * 1000));
    auto* model = new SessionModel(folder, audio, start, now, true, SessionModel::sampleFallbackDuration);
    model->setPhase(SessionModel::Phase::makeTranscribing());
    model->requiresCoachBeforeClose = requireCoach;
    if (!notes.attendees.isEmpty()) model->setAttendees(notes.attendees);
    if (!notes.keywords.isEmpty()) model->setKeywords(notes.keywords);
    model->loadPlayer();

    auto* controller = new SessionWindowController(model, services);
    // The callback is moved into the connection and may be empty, hence the check before the call.
    QObject::connect(controller, &SessionWindowController::closed, controller, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });
    controller->present();

    // Not tied to the window: a window closed during the wait has already let its model go.
    QTimer::singleShot(fillDelayMs, model, [guard = QPointer<SessionModel>(model)] {
        if (guard) fillCannedTranscript(*guard);
    });
    return controller;
}

} // namespace vt
