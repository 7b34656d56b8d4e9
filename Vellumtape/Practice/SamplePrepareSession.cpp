#include "Vellumtape/Practice/SamplePrepareSession.h"

#include "Vellumtape/Support/AppServices.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "Platform/Audio/QtPreviewPlayback.h"
#include "VellumtapeCore/Composition/AudioComposer.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Onboarding/SampleTranscript.h"
#include "VellumtapeCore/Onboarding/SampleAudio.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "Vellumtape/Prepare/PrepareWindowController.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Support/Background.h"
#include "VellumtapeCore/Support/ShotMode.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

namespace vt {

namespace {

constexpr int sampleSeconds = int(SampleTranscript::duration) + (SampleTranscript::duration > int(SampleTranscript::duration) ? 1 : 0);
static_assert(sampleSeconds == 22);

QCoro::Task<QList<PrepareModel::Lane>> sampleLanes(const AudioDecoding& decoding, QString audioPath, double start) {
    auto job = [&decoding, audioPath] { return LevelSidecar::compute(QUrl::fromLocalFile(audioPath), decoding); };
    const std::optional<QList<float>> peaks = co_await runInBackground(std::move(job));
    QList<std::optional<float>> mic, silent;
    for (int i = 0; i < sampleSeconds; ++i) {
        mic << (peaks && i < peaks->size() ? peaks->at(i) : 0.0f);
        silent << 0.0f;
    }
    co_return QList<PrepareModel::Lane>{
        {QStringLiteral("mic"), QStringLiteral("마이크"), QStringLiteral("mic"), LevelTrack(start, mic)},
        {QStringLiteral("sys"), QStringLiteral("스피커"), QStringLiteral("speaker.wave.2"), LevelTrack(start, silent)}};
}

QCoro::Task<AudioComposition> composeSample(const AudioMedia& media, UploadLayout::Plan plan, double start, TimeRange window) {
    co_return co_await AudioComposer::composition(media,
                                                  plan.trimmed(TimeRange{window.lower - start, window.upper - start}));
}

} // namespace

MeetingEvent SamplePrepareSession::sampleEvent(double start, double end, const PracticeNotes& notes) {
    MeetingEvent event;
    event.id = QStringLiteral("sample-event");
    event.title = ShotMode::isOn() ? ShotTranscriptLines::meetingTitle() : SampleCoach::modeName() + QStringLiteral(" 예시 회의");
    event.start = start;
    event.end = end;
    event.attendees = {{QStringLiteral("정가온"), QStringLiteral("gaon@example.com"), false, true},
                       {QStringLiteral("류새봄"), QStringLiteral("saebom@example.com"), false, false}};
    if (!notes.attendees.isEmpty()) {
        event.attendees.clear();
        for (const QString& name : notes.attendees) event.attendees.append({name, QString(), false, false});
    }
    return event;
}

TranscriptTrack SamplePrepareSession::sampleTranscript(double start) {
    const QList<SampleLine>& lines = ShotMode::isOn() ? ShotTranscriptLines::preview() : SampleTranscript::lines();
    TranscriptTrack track;
    for (qsizetype i = 0; i < lines.size(); ++i)
        track.lines.append({QStringLiteral("sample-") + QString::number(i), start + lines[i].start, start + lines[i].end,
                            lines[i].text, QStringLiteral("mic"), PreviewLine::Kind::speech});
    return track;
}

namespace {

// What the practice window calls: the sample file laid out from `start`, the sample
// meeting, the sample lines; no save, no send.
class SampleServices final : public PrepareServices {
public:
    SampleServices(const AppServices& services, const QString& audioPath, double start, std::shared_ptr<void> keepAlive,
                   const PracticeNotes& notes, std::function<void()> onStart, std::function<void()> onClose)
        : media_(services.media), decoding_(services.decoding), audioPath_(audioPath), start_(start), keepAlive_(std::move(keepAlive)), notes_(notes),
          plan_(UploadLayout::plan({UploadLayout::File(QUrl::fromLocalFile(audioPath), SampleTranscript::duration)})),
          onStart_(std::move(onStart)), onClose_(std::move(onClose)) {}

    QCoro::Task<QList<PrepareModel::Lane>> loadLevels(TimeRange) override { return sampleLanes(decoding_, audioPath_, start_); }
    QCoro::Task<std::optional<QList<float>>> fillPending(ChunkFile) override { co_return std::nullopt; }
    // Both lanes play the same sample file, whatever streams are asked for.
    QCoro::Task<AudioComposition> compose(TimeRange window, QStringList) override { return composeSample(media_, plan_, start_, window); }
    bool hasEvents() const override { return true; }
    QCoro::Task<MeetingEventLookup> loadEvents(TimeRange) override {
        co_return MeetingEventLookup::found({SamplePrepareSession::sampleEvent(start_, start_ + SampleTranscript::duration, notes_)});
    }
    bool hasTranscript() const override { return true; }
    QCoro::Task<TranscriptTrack> loadTranscript(TimeRange) override { co_return SamplePrepareSession::sampleTranscript(start_); }
    // The outcome is dropped: the practice starts nothing.
    void commit(PrepareModel::Outcome) override {
        if (onStart_) onStart_();
    }
    void closed() override {
        if (onClose_) onClose_();
    }

private:
    const AudioMedia& media_;
    const AudioDecoding& decoding_;
    const QString audioPath_;
    const double start_;
    const std::shared_ptr<void> keepAlive_;
    const PracticeNotes notes_;
    const UploadLayout::Plan plan_;
    const std::function<void()> onStart_;
    const std::function<void()> onClose_;
};

} // namespace

PrepareModel* SamplePrepareSession::makeModel(const AppServices& app, const QString& audioPath, double now,
                                              std::shared_ptr<PreviewPlaybackFactory> output, std::function<void()> onStart,
                                              std::function<void()> onClose, std::shared_ptr<void> keepAlive,
                                              const PracticeNotes& notes) {
    const double start = now - SampleTranscript::duration;
    Preferences& prefs = app.preferences;
    auto services = std::make_shared<SampleServices>(app, audioPath, start, std::move(keepAlive), notes, std::move(onStart),
                                                     std::move(onClose));
    auto* player = new PreviewPlayer(
        [services](TimeRange window, QStringList streams) { return services->compose(window, std::move(streams)); },
        std::move(output));
    auto* model = new PrepareModel(PrepareModel::Source::drag(TimeRange{start, now}), TimeRange{start, now}, std::nullopt,
                                   true, true, services, prefs, player);
    if (!notes.attendees.isEmpty()) model->setAttendees(notes.attendees);
    if (!notes.keywords.isEmpty()) model->setKeywords(notes.keywords);
    return model;
}

PrepareWindowController* SamplePrepareSession::present(const AppServices& services, bool, std::function<void()> onStart,
                                                       std::function<void()> onClose, const PracticeNotes& notes) {
    if (!SampleAudio::locate()) {
        DebugLog::shared().record(QStringLiteral("예시 오디오를 찾지 못해 예시 전사 준비 창을 건너뛴다"));
        return nullptr;
    }
    // The audio libraries read real files: the sample goes to a private temporary folder
    // that lives as long as the model's services.
    auto folder = std::make_shared<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("vellumtape-practice-XXXXXX")));
    const QString audio = folder->isValid() ? folder->filePath(SampleTranscript::audioFileName()) : QString();
    if (audio.isEmpty() || !SampleAudio::copyTo(audio))
        DebugLog::shared().record(QStringLiteral("예시 오디오를 임시 폴더에 복사하지 못함"));

    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    PrepareModel* model = makeModel(services, audio, now, std::make_shared<QtPreviewPlaybackFactory>(services.decoding),
                                    std::move(onStart), std::move(onClose), folder, notes);
    auto* controller = new PrepareWindowController(model);
    model->setParent(controller);
    // The copy goes with the window, whoever still holds the model's services.
    QObject::connect(controller, &QObject::destroyed, [folder] { folder->remove(); });
    controller->show();
    model->start();
    return controller;
}

} // namespace vt
