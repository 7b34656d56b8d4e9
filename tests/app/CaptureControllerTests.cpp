#include "Accounts/CredentialStore.h"
#include "Accounts/GoogleAuth.h"
#include "Audio/AacFileWriter.h"
#include "Audio/ArchiveName.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "Audio/FfmpegAudioMedia.h"
#include "Composition/AudioDuration.h"
#include "doubles/BasicSessionModel.h"
#include "doubles/PlainPrepareWindow.h"
#include "doubles/PlainSessionWindow.h"
#include "doubles/TestAppServices.h"
#include "CaptureFlow/RangeWindowAdapter.h"
#include "Recorder/RecordingCoordinator.h"
#include "CaptureFlow/SessionWindowAdapter.h"
#include "Playback/PreviewPlayback.h"
#include "Session/SessionModel.h"
#include "CaptureFlow/CaptureController.h"
#include "CaptureFlow/UploadFilePicker.h"
#include "Config/Preferences.h"
#include "Composition/PartialAudioFile.h"
#include "Drive/DriveSweep.h"
#include "Logging/DebugLog.h"
#include "Stores/ManualSessionStore.h"
#include "Transcription/TranscriptionClient.h"
#include "Stores/PendingStore.h"
#include "Stores/RingBufferStore.h"
#include "Support/SafeFile.h"
#include "fakes/FakeCaptureBackend.h"
#include "fakes/FakeGoogle.h"
#include "fakes/FakeTranscriptionServer.h"
#include "support/Await.h"
#include "support/KoreanText.h"
#include "support/MemoryCredentialBackend.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <tuple>

using namespace vt;
using namespace vt::test;
using Reply = FakeTranscriptionServer::Reply;
using Kind = SessionJobPhase::Kind;

namespace {

// Preview playback that makes no sound.
struct NoSound : PreviewPlaybackFactory {
    std::shared_ptr<PreviewPlayback> make(AudioComposition) override { return nullptr; }
};

// The program's decoder; once held, its opening of a capture file (the silence check,
// the last step before the Drive) waits at a gate until the test releases it, so that the
// test decides what happens before the preparation goes on.
class GatedDecoding : public AudioDecoding {
public:
    using AudioDecoding::open;
    std::unique_ptr<AudioReader> open(const QString& path, const Options& options) const override {
        if (path.endsWith(QLatin1Char('/') + CaptureController::captureFileName)) {
            std::unique_lock lock(mutex_);
            reached_ = true;
            opened_.wait(lock, [this] { return !held_; });
        }
        return FfmpegAudioDecoder::shared().open(path, options);
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    bool reached() const {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        opened_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    mutable bool reached_ = false;
    bool held_ = false;
};

struct PollClock {
    double now = 1000;
};

QCoro::Task<void> instantSleep(std::shared_ptr<PollClock> clock, double seconds, CancelToken cancel) {
    cancel.throwIfCancelled();
    clock->now += seconds;
    co_return;
}

// Writes `seconds` of AAC at 48 kHz: a 440 Hz tone, or silence with amplitude 0.
void writeAac(const QString& path, double seconds, double amplitude) {
    QDir().mkpath(QFileInfo(path).path());
    AacFileWriter writer(path);
    std::vector<float> buf(48000);
    const qint64 frames = qint64(seconds * 48000);
    for (qint64 at = 0; at < frames;) {
        const qint64 n = std::min<qint64>(qint64(buf.size()), frames - at);
        for (qint64 k = 0; k < n; ++k)
            buf[size_t(k)] = float(amplitude * std::sin(2 * std::numbers::pi * 440 * double(at + k) / 48000));
        writer.write(buf.data(), n);
        at += n;
    }
    writer.finish();
}

QJsonObject word(const QString& text, double start, double end, const QString& speaker) {
    return {{"text", text}, {"start", start}, {"end", end}, {"type", "word"}, {"speaker_id", speaker}};
}

QJsonObject twoSpeakers() {
    return FakeTranscriptionServer::transcript(
        "안녕하세요 네", QJsonArray{word("안녕하세요", 0.5, 1.2, "speaker_0"), word("네", 2.0, 2.3, "speaker_1")});
}

QByteArray sha256(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// A capture controller wired to the fake Google and the fake workflow server, over a
// rolling buffer in the test's home, with the plain windows.
class CaptureControllerTest : public HomeTest {
protected:
    CaptureControllerTest() {
        creds.backend->items.insert(CredentialKey::googleRefreshToken,
                                    google.issueRefreshToken({FakeGoogle::driveScope, FakeGoogle::calendarScope}));
        creds.backend->items.insert(CredentialKey::googleEmail, google.account.email);
        RecordingCoordinator::Options o;
        o.preferences = &Preferences::shared(); // the test home's
        o.backend = std::make_shared<FakeCaptureBackend>();
        o.opener = AacFileWriter::opener();
        coordinator = std::make_unique<RecordingCoordinator>(std::move(o));
        CaptureController::setErrorPresenter([this](const QString& text) { alerts << text; });
        makeController();
    }
    ~CaptureControllerTest() override {
        gate.release(); // a preparation held at the gate goes on to its end
        // Jobs still running end before the fakes go.
        spinUntil([&] { return !controller || controller->runningJobs() == 0; });
        controller.reset();
        CaptureController::setErrorPresenter({});
    }

    // The plain windows by default; the application's own windows when asked.
    void makeController(bool applicationWindows = false) {
        CaptureController::Options options;
        options.auth = &auth;
        TranscriptionClient::Timing timing;
        timing.now = [clock = clock] { return clock->now; };
        timing.sleep = [clock = clock](double s, CancelToken c) { return instantSleep(clock, s, std::move(c)); };
        options.transcription = TranscriptionClient(workflow.baseUrl(), timing);
        options.now = [this] { return now; };
        options.decoding = &gate;
        if (applicationWindows) {
            options.makeSessionWindow = SessionWindowAdapter::factory(testAppServices(auth, nullptr));
            RangeWindowAdapter::Services services;
            services.output = std::make_shared<NoSound>();
            options.makePrepareWindow = RangeWindowAdapter::factory(services);
        } else {
            options.makeSessionWindow = PlainSessionWindow::factory();
            options.makePrepareWindow = PlainPrepareWindow::factory();
        }
        controller = std::make_unique<CaptureController>(*coordinator, std::move(options));
        QObject::connect(controller.get(), &CaptureController::busyChanged, [this](bool busy) { busyEdges << busy; });
        QObject::connect(controller.get(), &CaptureController::jobFinished, [this](const QString& id) { finishedJobs << id; });
        QObject::connect(controller.get(), &CaptureController::runFinished, [this](const QString& id) { finishedRuns << id; });
    }

    RingBufferStore& store() { return coordinator->store(); }
    // A rewind of the microphone over a stretch of the buffer, straight to the run.
    void runRewind(CaptureNotes notes = {}) {
        PrepareModel::Outcome outcome;
        outcome.channels = {true, false};
        outcome.selection = {now - 100, now - 10};
        outcome.notes = std::move(notes);
        controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    }
    PendingStore pending() const { return PendingStore(); }

    // Two minutes of buffer before `now` for each stream: the microphone speaks or not, the
    // system output is silent.
    void fillBuffer(bool micSpeaks) {
        for (int i = 2; i >= 1; --i) {
            const qint64 startMs = qint64((now - 60.0 * i) * 1000);
            writeAac(store().streamDirectory("mic") + "/chunk-" + QString::number(startMs) + ".m4a", 60,
                     micSpeaks ? 0.3 : 0);
            writeAac(store().streamDirectory("sys") + "/chunk-" + QString::number(startMs) + ".m4a", 60, 0);
        }
    }

    PlainSessionWindow& window(int i = 0) { return static_cast<PlainSessionWindow&>(*controller->sessions().at(i)); }
    BasicSessionModel& model(int i = 0) { return window(i).basicModel(); }
    bool waitJob(const QString& id) {
        return spinUntil([&] { return finishedJobs.contains(id); }, 60000);
    }
    std::optional<FakeGoogle::File> fileNamed(const QString& name) const {
        for (const auto& f : google.files)
            if (f.name == name) return f;
        return std::nullopt;
    }
    QString folderId(const QString& name) const {
        const auto f = fileNamed(name);
        return f ? f->id : QString();
    }

    double now = 1'781'600'000.25; // a fixed moment
    FakeGoogle google;
    ScopedEnv clientId{"VELLUMTAPE_CLIENT_ID", google.clientId.toUtf8()};
    ScopedEnv clientSecret{"VELLUMTAPE_CLIENT_SECRET", google.clientSecret.toUtf8()};
    ScopedMemoryCredentials creds;
    GoogleAuth auth{google.endpoints()};
    FakeTranscriptionServer workflow;
    std::shared_ptr<PollClock> clock = std::make_shared<PollClock>();
    GatedDecoding gate;
    std::unique_ptr<RecordingCoordinator> coordinator;
    std::unique_ptr<CaptureController> controller;
    QStringList alerts;
    QList<bool> busyEdges;
    QStringList finishedJobs;
    QStringList finishedRuns;
};

// The whole road of a rewind: range window → outcome → working folder and capture file →
// upload into "tmp" → pending record → share → transcribe and poll → ready → release,
// unshare, keep under the kept name, record removed.
TEST_F(CaptureControllerTest, RewindRunsFromTheRangeWindowToAKeptTranscript) {
    fillBuffer(true);
    workflow.setNextLife({Reply::running(), Reply::done(twoSpeakers())});
    QList<PendingSession> recordsAtRequest;
    workflow.transcribeHook = [&](const QJsonObject&) -> std::optional<Reply> {
        recordsAtRequest = pending().all();
        return std::nullopt;
    };

    controller->beginCapture(120);
    auto* prepare = dynamic_cast<PlainPrepareWindow*>(controller->prepare());
    ASSERT_TRUE(prepare);
    EXPECT_TRUE(prepare->request().source.isDrag());
    EXPECT_EQ(prepare->request().source.range, (TimeRange{now - 120, now}));
    // The strip reaches 30 minutes before the rewound span (the buffer holds less).
    EXPECT_EQ(prepare->request().bounds, (TimeRange{now - 120 - 1800, now}));
    EXPECT_EQ(controller->activationPolicy(), CaptureController::ActivationPolicy::regular);
    // A second rewind only brings the open window forward.
    controller->beginCapture(300);
    EXPECT_EQ(controller->prepare(), prepare);

    prepare->begin();
    const QString id = "tmp-" + QString::number(qint64(now * 1000));
    ASSERT_EQ(controller->sessions().size(), 1);
    EXPECT_EQ(controller->prepare(), nullptr);
    ASSERT_TRUE(waitJob(id));

    const QString capture = store().sessionsDirectory() + "/" + id + "/capture.m4a";
    EXPECT_TRUE(QFileInfo(capture).isFile());
    EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
    ASSERT_EQ(model().utterances().size(), 2);
    EXPECT_EQ(model().utterances()[0].text, "안녕하세요");

    // Drive: uploaded under the upload name into "tmp", shared, then unshared and kept.
    const auto uploads = google.requests("POST", "/upload/drive/v3/files");
    ASSERT_EQ(uploads.size(), 1);
    const QJsonObject meta = uploads[0].json().toObject();
    EXPECT_EQ(meta["name"].toString(), "vellumtape-" + id + ".m4a");
    EXPECT_EQ(meta["parents"].toArray().first().toString(), folderId("tmp"));
    ASSERT_EQ(recordsAtRequest.size(), 1);
    EXPECT_EQ(recordsAtRequest[0].id, id);
    EXPECT_EQ(recordsAtRequest[0].stage, PendingSession::Stage::transcribing);
    const QString fileId = recordsAtRequest[0].driveFileId.value_or("");
    ASSERT_FALSE(fileId.isEmpty());
    const FakeGoogle::File kept = google.files.value(fileId);
    EXPECT_EQ(kept.name, DriveSweep::keptName(QDateTime::fromMSecsSinceEpoch(qRound64((now - 120) * 1000))));
    EXPECT_EQ(kept.parents, QStringList{folderId("vellumtape")});
    EXPECT_FALSE(kept.anyoneWithLink);
    EXPECT_FALSE(kept.trashed);
    EXPECT_EQ(model().driveAudioFileId(), fileId);
    EXPECT_EQ(google.requests("POST", "/drive/v3/files/" + fileId + "/permissions").size(), 1);
    EXPECT_EQ(google.requests("DELETE", "/drive/v3/files/" + fileId + "/permissions").size(), 1);

    // The workflow server: one request with the capture's span, polled to the end, released.
    const auto bodies = workflow.transcribeBodies();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0]["drive_file_id"].toString(), fileId);
    EXPECT_EQ(workflow.statusQueries(), QStringList({"job-1", "job-1"}));
    EXPECT_TRUE(spinUntil([&] { return workflow.releasedJobs() == QStringList{"job-1"}; }));
    EXPECT_TRUE(pending().all().isEmpty());
    EXPECT_EQ(busyEdges, QList<bool>({true, false}));

    // Closing the window deletes the working folder.
    window().close();
    EXPECT_FALSE(QFileInfo::exists(store().sessionsDirectory() + "/" + id));
    EXPECT_TRUE(spinUntil([&] { return controller->sessions().isEmpty(); }));
    EXPECT_EQ(controller->activationPolicy(), CaptureController::ActivationPolicy::accessory);
}

// The range selection window and the session viewer carry a rewind from the chosen
// stretch to the transcript, and closing the viewer deletes the working folder.
TEST_F(CaptureControllerTest, ApplicationWindowsCarryARewindToItsTranscript) {
    controller.reset();
    makeController(true);
    fillBuffer(true);
    workflow.setNextLife({Reply::running(), Reply::done(twoSpeakers())});

    controller->beginCapture(120);
    auto* range = dynamic_cast<RangeWindowAdapter*>(controller->prepare());
    ASSERT_TRUE(range && range->model());
    PrepareModel* prepare = range->model();
    EXPECT_TRUE(range->controller()->window()->isVisible());
    prepare->setChannels({true, false});
    prepare->setAttendees({"김민지"});
    ASSERT_TRUE(spinUntil([&] { return !prepare->loadingLevels() && !prepare->blocker(); }, 20000));
    prepare->begin();
    ASSERT_EQ(controller->sessions().size(), 1);
    EXPECT_TRUE(spinUntil([&] { return controller->prepare() == nullptr; }));

    auto* session = dynamic_cast<SessionWindowAdapter*>(controller->sessions().first().get());
    ASSERT_TRUE(session && session->sessionModel());
    SessionModel* model = session->sessionModel();
    EXPECT_EQ(model->attendees(), QStringList{"김민지"});
    const QString id = QFileInfo(model->sessionDirectory()).fileName();
    ASSERT_TRUE(waitJob(id));
    EXPECT_TRUE(model->phase().is(SessionModel::Phase::ready)) << model->phase().message.toStdString();
    ASSERT_EQ(model->utterances().size(), 2);
    EXPECT_EQ(model->utterances()[0].text, "안녕하세요");
    EXPECT_TRUE(model->driveAudioFileId().has_value());
    EXPECT_EQ(model->jobId, std::optional<QString>("job-1"));
    ASSERT_EQ(workflow.transcribeBodies().size(), 1);
    EXPECT_TRUE(workflow.transcribeBodies()[0]["keyterms"].toVariant().toStringList().contains("김민지"));

    session->controller()->ask = [](const QString&, const QString&, const QString&, const QString&) { return true; };
    session->controller()->window()->close();
    EXPECT_FALSE(QFileInfo::exists(model->sessionDirectory()));
    EXPECT_TRUE(spinUntil([&] { return controller->sessions().isEmpty(); }));
}

// "다시 시도" in the session viewer runs the model's retry handler in place; the retry arms
// a new handler while the old one still runs, and the job goes through.
TEST_F(CaptureControllerTest, ApplicationWindowsRetryAFailedJob) {
    controller.reset();
    makeController(true);
    fillBuffer(true);
    workflow.transcribeHook = [](const QJsonObject&) -> std::optional<Reply> {
        return Reply::http(500, R"({"message":"busy"})");
    };
    PrepareModel::Outcome outcome;
    outcome.channels = {true, false};
    outcome.selection = {now - 100, now - 10};
    outcome.selections = {outcome.selection};
    controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    auto* session = dynamic_cast<SessionWindowAdapter*>(controller->sessions().first().get());
    ASSERT_TRUE(session && session->sessionModel());
    SessionModel* model = session->sessionModel();
    const QString id = QFileInfo(model->sessionDirectory()).fileName();
    ASSERT_TRUE(waitJob(id));
    ASSERT_TRUE(model->phase().is(SessionModel::Phase::failed));
    ASSERT_TRUE(bool(model->retryHandler));

    workflow.transcribeHook = nullptr;
    workflow.setNextLife({Reply::done(twoSpeakers())});
    finishedJobs.clear();
    model->retryHandler();
    ASSERT_TRUE(waitJob(id));
    EXPECT_TRUE(model->phase().is(SessionModel::Phase::ready)) << model->phase().message.toStdString();
    EXPECT_EQ(model->utterances().size(), 2);
}

// Audio that is silent throughout never reaches the Drive and leaves no record.
TEST_F(CaptureControllerTest, SilentCaptureStopsBeforeTheDrive) {
    fillBuffer(false);
    controller->beginCapture(120);
    dynamic_cast<PlainPrepareWindow*>(controller->prepare())->begin();
    const QString id = "tmp-" + QString::number(qint64(now * 1000));
    ASSERT_TRUE(spinUntil([&] { return finishedRuns.contains(id); }, 60000));
    EXPECT_EQ(model().phase(), SessionJobPhase::failed(CaptureController::silenceText));
    EXPECT_FALSE(model().canRetry());
    EXPECT_TRUE(model().hasAudio());
    EXPECT_TRUE(google.server().requests().isEmpty());
    EXPECT_TRUE(pending().all().isEmpty());
    EXPECT_TRUE(finishedJobs.isEmpty());
}

// A keyword rejection reclaims the file and arms a retry with the keyterms that may be
// sent; nothing retries until the user asks, and the retry uploads anew.
TEST_F(CaptureControllerTest, KeywordRejectionArmsARetryWithTheEligibleKeyterms) {
    struct Case {
        QStringList sent;
        std::optional<QStringList> retried;
        QString message;
    };
    const QList<Case> cases{
        {{"김민지", "a<b"}, QStringList{"김민지"},
         "전사 서버가 키워드를 거부했습니다 — 「a<b」에 쓸 수 없는 문자가 있습니다. 그 용어를 빼고 다시 시도합니다."},
        {{"김민지", "회의"}, std::nullopt,
         "전사 서버가 키워드를 거부했습니다. 어느 용어인지 알 수 없어 용어 힌트 없이 다시 시도합니다 — 이름 받아쓰기가 조금 "
         "부정확할 수 있습니다."},
    };
    fillBuffer(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.join(",").toStdString());
        workflow.http().clearRequests();
        // The server refuses the first list it gets and takes any other.
        workflow.transcribeHook = [sent = c.sent](const QJsonObject& body) -> std::optional<Reply> {
            if (body["keyterms"].toVariant().toStringList() != sent) return std::nullopt;
            return Reply::http(400, R"({"error":"invalid keyword in keyterms"})");
        };
        workflow.setNextLife({Reply::done(twoSpeakers())});
        PrepareModel::Outcome outcome;
        outcome.channels = {true, false};
        outcome.parameters.keyterms = c.sent;
        outcome.selection = {now - 100, now - 10};
        outcome.selections = {outcome.selection};
        finishedJobs.clear();
        controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
        BasicSessionModel& m = model(int(controller->sessions().size()) - 1);
        const QString id = QFileInfo(m.sessionDirectory()).fileName();
        ASSERT_TRUE(waitJob(id));
        EXPECT_EQ(m.phase().kind, SessionJobPhase::Kind::failed);
        EXPECT_EQ(plain(m.phase().message), c.message);
        ASSERT_EQ(workflow.transcribeBodies().size(), 1);
        const QString first = workflow.transcribeBodies()[0]["drive_file_id"].toString();
        EXPECT_TRUE(google.files.value(first).trashed);
        EXPECT_FALSE(google.files.value(first).anyoneWithLink);
        // The capture stays kept, to be uploaded again with the keyterms the retry sends.
        QList<PendingSession> kept;
        for (const PendingSession& p : pending().all())
            if (p.id == id) kept << p;
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(kept[0].stage, PendingSession::Stage::uploading);
        EXPECT_FALSE(kept[0].driveFileId);
        EXPECT_FALSE(kept[0].jobId);
        ASSERT_TRUE(kept[0].parameters);
        EXPECT_EQ(kept[0].parameters->keyterms, c.retried);

        finishedJobs.clear();
        m.retry();
        ASSERT_TRUE(waitJob(id));
        EXPECT_EQ(m.phase().kind, Kind::ready) << m.phaseText().toStdString();
        const auto bodies = workflow.transcribeBodies();
        ASSERT_EQ(bodies.size(), 2);
        if (c.retried)
            EXPECT_EQ(bodies[1]["keyterms"].toVariant().toStringList(), *c.retried);
        else
            EXPECT_FALSE(bodies[1].contains("keyterms"));
        EXPECT_NE(bodies[1]["drive_file_id"].toString(), first);
    }
}

// Two captures whose spans end in the same millisecond get their own folders, and the
// busy hook hears one start and one end while both prepare.
TEST_F(CaptureControllerTest, SameEndCapturesGetTheirOwnIdsAndOneBusySpell) {
    fillBuffer(true);
    PrepareModel::Outcome outcome;
    outcome.channels = {true, true};
    outcome.selection = {now - 90, now - 30};
    controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    const QString base = "tmp-" + QString::number(qint64((now - 30) * 1000));
    ASSERT_TRUE(spinUntil([&] { return finishedJobs.size() == 2; }, 60000));
    EXPECT_EQ(QSet<QString>(finishedJobs.begin(), finishedJobs.end()), QSet<QString>({base, base + "-2"}));
    EXPECT_EQ(busyEdges, QList<bool>({true, false}));
    EXPECT_FALSE(controller->extracting());
    QStringList uploadNames;
    for (const auto& r : google.requests("POST", "/upload/drive/v3/files")) uploadNames << r.json()["name"].toString();
    uploadNames.sort();
    EXPECT_EQ(uploadNames, QStringList({"vellumtape-" + base + "-2.m4a", "vellumtape-" + base + ".m4a"}));
}

// Closing the session window while the audio is prepared stops the capture before the
// Drive; a manual recording stays to be offered again.
TEST_F(CaptureControllerTest, ClosingWhilePreparingCancelsAndKeepsTheManualRecording) {
    const ManualSession session = coordinator->manualStore().create(now - 130);
    writeAac(session.micDirectory() + "/" + ArchiveName::fileName(now - 130, ArchiveName::currentOffset(now - 130)), 20, 0.3);
    gate.hold();
    await(controller->presentManualResult(session, CaptureNotes{{"김민지"}, {}, std::nullopt, {}}));
    ASSERT_EQ(controller->sessions().size(), 1);
    // The preparation waits before the Drive until the close has been handled.
    ASSERT_TRUE(spinUntil([&] { return gate.reached(); }, 60000));
    window().close();
    gate.release();
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    EXPECT_TRUE(google.server().requests().isEmpty());
    EXPECT_TRUE(pending().all().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(session.directory));
    EXPECT_FALSE(session.isDone());
    EXPECT_TRUE(busyEdges.isEmpty() || busyEdges.last() == false);
}

// A finished manual recording goes straight to transcription as "file-" + ms and is
// retired once its audio is with the job; one without chunks is removed with an alert.
TEST_F(CaptureControllerTest, ManualRecordingIsTranscribedAndRetired) {
    const ManualSession session = coordinator->manualStore().create(now - 130);
    writeAac(session.micDirectory() + "/" + ArchiveName::fileName(now - 130, ArchiveName::currentOffset(now - 130)), 20, 0.3);
    workflow.setNextLife({Reply::done(twoSpeakers())});
    await(controller->presentManualResult(session, CaptureNotes{{"김민지"}, {"예산"}, QString("주간 회의"), {}}));
    const QString id = "file-" + QString::number(qint64(now * 1000));
    ASSERT_TRUE(waitJob(id));
    EXPECT_EQ(model().phase().kind, Kind::ready);
    EXPECT_EQ(model().notes().eventTitle, "주간 회의");
    EXPECT_FALSE(QFileInfo::exists(session.directory));
    EXPECT_EQ(google.requests("POST", "/upload/drive/v3/files")[0].json()["name"].toString(),
              "vellumtape-" + id + ".m4a");
    EXPECT_EQ(workflow.transcribeBodies()[0]["keyterms"].toVariant().toStringList().first(), "김민지");
    // Sent with when it was recorded (its chunk's name and length), not the hand-over's clock.
    EXPECT_EQ(workflow.transcribeBodies()[0]["capture_start"].toString(),
              TranscriptionClient::formatDate(QDateTime::fromMSecsSinceEpoch(qint64((now - 130) * 1000))));
    EXPECT_EQ(workflow.transcribeBodies()[0]["capture_end"].toString(),
              TranscriptionClient::formatDate(QDateTime::fromMSecsSinceEpoch(qint64((now - 110) * 1000))));

    const ManualSession empty = coordinator->manualStore().create(now - 5);
    await(controller->presentManualResult(empty, {}));
    EXPECT_FALSE(QFileInfo::exists(empty.directory));
    EXPECT_EQ(alerts, QStringList{"녹음된 것이 없습니다. 너무 짧게 끝났거나 파일을 쓰지 못했습니다."});
    EXPECT_EQ(controller->sessions().size(), 1);
}

// The wall clock is set back 45 s during a manual recording's first minute, so its
// second chunk is named inside the first. The recording is sent whole and in order, with
// when it was recorded as the clock tells it now. (The recording's boot is not this one:
// its own chunks after the step, which agree, tell its clock.)
TEST_F(CaptureControllerTest, AManualRecordingAcrossAClockStepIsSentWholeAndInOrder) {
    const ManualSession session = coordinator->manualStore().create(now - 130);
    const auto chunk = [&](double named) {
        return session.micDirectory() + "/" + ArchiveName::fileName(named, ArchiveName::currentOffset(named));
    };
    const QString first = chunk(now - 130), second = chunk(now - 115), third = chunk(now - 55);
    writeAac(first, 60, 0.3);
    writeAac(second, 60, 0.3);
    writeAac(third, 20, 0.3);
    BootTime{"boot-m", 5000}.stamp(first);
    BootTime{"boot-m", 5060}.stamp(second);
    BootTime{"boot-m", 5120}.stamp(third);
    workflow.setNextLife({Reply::done(twoSpeakers())});
    await(controller->presentManualResult(session, {}));
    const QString id = "file-" + QString::number(qint64(now * 1000));
    ASSERT_TRUE(waitJob(id));
    const QString capture = store().sessionsDirectory() + "/" + id + "/capture.m4a";
    EXPECT_NEAR(await(AudioDuration::of(FfmpegAudioMedia::shared(), capture)), 140, 0.05);
    const auto date = [](double t) { return TranscriptionClient::formatDate(QDateTime::fromMSecsSinceEpoch(qint64(t * 1000))); };
    EXPECT_EQ(workflow.transcribeBodies()[0]["capture_start"].toString(), date(now - 175));
    EXPECT_EQ(workflow.transcribeBodies()[0]["capture_end"].toString(), date(now - 35));
}

// The sharing of an uploaded manual recording fails: the recording stays to be offered
// again, and neither a record to resume nor the uploaded file is left (the next start
// would otherwise transcribe it twice).
TEST_F(CaptureControllerTest, AManualRecordingWhoseSharingFailsIsOfferedAgainAndNothingElse) {
    const ManualSession session = coordinator->manualStore().create(now - 130);
    writeAac(session.micDirectory() + "/" + ArchiveName::fileName(now - 130, ArchiveName::currentOffset(now - 130)), 20, 0.3);
    google.intercept = [](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
        if (r.method == "POST" && r.path.endsWith("/permissions"))
            return FakeGoogle::googleError(403, "The user does not have sufficient permissions", "forbidden", "PERMISSION_DENIED");
        return std::nullopt;
    };
    await(controller->presentManualResult(session, CaptureNotes{{"김민지"}, {}, std::nullopt, {}}));
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    EXPECT_EQ(model().phase().kind, Kind::failed);
    // The window shows no server reply; "오류 복사" copies it.
    EXPECT_EQ(model().phase().message, "Drive 공유 설정 실패 (HTTP 403)");
    EXPECT_TRUE(model().phase().detail.startsWith("Drive 공유 설정 실패 (HTTP 403): {\"error\""))
        << model().phase().detail.toStdString();
    EXPECT_TRUE(pending().all().isEmpty());
    ASSERT_EQ(google.requests("POST", "/upload/drive/v3/files").size(), 1);
    for (const auto& f : google.files) {
        if (f.name.startsWith("vellumtape-file-")) {
            EXPECT_TRUE(f.trashed) << f.name.toStdString();
        }
    }
    EXPECT_TRUE(QFileInfo::exists(session.directory));
    EXPECT_FALSE(session.isDone());
    EXPECT_TRUE(workflow.transcribeBodies().isEmpty());
}

// One picked file used whole: an AAC-in-MP4 file is copied byte for byte, any other
// format is composed into AAC.
TEST_F(CaptureControllerTest, OnePickedFileIsCopiedOnlyWhenItIsAacInMp4) {
    const QString m4a = home->root() + "/picked/talk.m4a";
    writeAac(m4a, 8, 0.3);
    const QString wav = home->root() + "/picked/talk.wav";
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", m4a, wav});
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    }
    for (const QString& picked : {m4a, wav}) {
        SCOPED_TRACE(picked.toStdString());
        finishedJobs.clear();
        controller->openExistingFiles({QUrl::fromLocalFile(picked)});
        ASSERT_TRUE(spinUntil([&] { return controller->prepare() != nullptr; }));
        auto* prepare = dynamic_cast<PlainPrepareWindow*>(controller->prepare());
        EXPECT_EQ(prepare->request().source.kind, PrepareModel::Source::Kind::upload);
        EXPECT_FALSE(prepare->request().services->hasEvents());
        prepare->begin();
        now += 1;
        ASSERT_TRUE(spinUntil([&] { return finishedJobs.size() == 1; }, 60000));
        const QString capture = model(int(controller->sessions().size()) - 1).audioPath();
        if (picked == m4a)
            EXPECT_EQ(sha256(capture), sha256(m4a));
        else
            EXPECT_NE(sha256(capture), sha256(wav));
        EXPECT_TRUE(FfmpegAudioMedia::shared().isAacInMp4(capture));
    }
}

// The upload's file dialog opens in the folder of the last upload, else (no music folder
// here) in the home folder; asked again while it is open (the hot key pressed twice), no
// second dialog opens.
TEST_F(CaptureControllerTest, TheUploadDialogOpensOnceWhereTheLastUploadWas) {
    const QString folder = home->root() + "/녹음들";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& last : {folder, QString()}) {
        Preferences::shared().set(QString::fromLatin1(uploadFolderKey), last);
        QStringList opened;
        int dialogs = 0;
        QTimer::singleShot(0, [&] {
            pickAudioFilesToUpload(*controller);
            QFileDialog* shown = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    ++dialogs;
                    shown = d;
                }
            if (!shown) return;
            opened << shown->directory().absolutePath();
            shown->reject();
        });
        pickAudioFilesToUpload(*controller);
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(opened, QStringList{last.isEmpty() ? QDir::homePath() : folder});
    }
}

// A picked ".m4a" of random bytes is named in an alert as a file that cannot be read as
// audio and gets no range window; picked beside a real file, the real one opens alone.
TEST_F(CaptureControllerTest, APickedFileThatIsNoAudioIsSaidSoAndLeftOut) {
    const QString noise = home->root() + "/picked/소음.m4a";
    QDir().mkpath(home->root() + "/picked");
    {
        QFile f(noise);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(64 * 1024, '\0');
        for (char& b : bytes) b = char(QRandomGenerator::global()->generate());
        f.write(bytes);
    }
    const QString talk = home->root() + "/picked/talk.m4a";
    writeAac(talk, 8, 0.3);

    alerts.clear();
    controller->openExistingFiles({QUrl::fromLocalFile(noise)});
    ASSERT_TRUE(spinUntil([&] { return !alerts.isEmpty(); }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(vt::test::plain(alerts[0]),
              QStringLiteral("\"소음.m4a\"를 음성으로 읽을 수 없습니다. 파일이 손상되었거나 음성·동영상 파일이 아닙니다."));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->prepare(), nullptr);

    alerts.clear();
    controller->openExistingFiles({QUrl::fromLocalFile(noise), QUrl::fromLocalFile(talk)});
    ASSERT_TRUE(spinUntil([&] { return controller->prepare() != nullptr; }));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].endsWith(QStringLiteral("나머지 파일만 올립니다."))) << alerts[0].toStdString();
    auto* prepare = dynamic_cast<PlainPrepareWindow*>(controller->prepare());
    ASSERT_TRUE(prepare);
    EXPECT_NEAR(prepare->request().source.plan.totalDuration, 8, 0.1);
    prepare->cancel();
    ASSERT_TRUE(spinUntil([&] { return controller->prepare() == nullptr; }));

    EXPECT_EQ(CaptureController::unreadableText({"a.m4a", "b.wav"}, false),
              QStringLiteral("아래 파일 2개를 음성으로 읽을 수 없습니다. 파일이 손상되었거나 음성·동영상 파일이 아닙니다.\n\n• a.m4a\n• b.wav"));
}

// The range window's audio-only save tells how far its file has come, for a rewind of
// the buffer and for a picked file alike: all of it once the file is written.
TEST_F(CaptureControllerTest, TheRangeWindowsSaveReportsItsProgress) {
    fillBuffer(true);
    const QString picked = home->root() + "/picked/talk.m4a";
    writeAac(picked, 8, 0.3);
    for (const bool rewind : {true, false}) {
        SCOPED_TRACE(rewind ? "rewind" : "picked file");
        if (rewind) controller->beginCapture(120);
        else controller->openExistingFiles({QUrl::fromLocalFile(picked)});
        ASSERT_TRUE(spinUntil([&] { return controller->prepare() != nullptr; }));
        auto* prepare = dynamic_cast<PlainPrepareWindow*>(controller->prepare());
        ASSERT_TRUE(prepare && prepare->request().services->canSaveAudio());
        const PrepareModel::Source& source = prepare->request().source;
        const TimeRange span = rewind ? source.range : TimeRange{0, source.plan.totalDuration};
        const auto progress = std::make_shared<WorkProgress>();
        await(prepare->request().services->saveAudio({{span.lower + 1, span.upper - 1}}, ChannelSelection{true, false},
                                                     home->root() + QStringLiteral("/saved-%1.m4a").arg(rewind), progress));
        EXPECT_EQ(progress->fraction(), 1.0);
        prepare->cancel();
        ASSERT_TRUE(spinUntil([&] { return controller->prepare() == nullptr; }));
    }
}

// The wall clock steps while the range window is open (set by hand, corrected by the
// network). Nothing the window chose moves: its "음성만 저장…" and the capture it commits
// hold every second of the stretch it opened on, and the capture goes under the times
// the clock tells at the commit.
class ClockStepCaptureTest : public CaptureControllerTest {
protected:
    static constexpr double bootAtFirstChunk = 5000;
    double real = 0;    // seconds that really passed since the window opened
    double stepped = 0; // how far the wall clock was set meanwhile

    void commitAcrossAStep(double step) {
        fillBuffer(true);
        // The chunks carry the boot clock of their opening, as the writer leaves them.
        for (const QString stream : {"mic", "sys"})
            for (const ChunkFile& chunk : store().chunks(stream))
                BootTime{"boot-t", bootAtFirstChunk + chunk.start - (now - 120)}.stamp(chunk.path());
        store().setClock([this] {
            return ChunkTimeline::Reading{now + real + stepped, BootTime{"boot-t", bootAtFirstChunk + 120 + real}};
        });
        workflow.setNextLife({Reply::running(), Reply::done(twoSpeakers())});

        controller->beginCapture(120);
        auto* prepare = dynamic_cast<PlainPrepareWindow*>(controller->prepare());
        ASSERT_TRUE(prepare);
        ASSERT_EQ(prepare->request().source.range, (TimeRange{now - 120, now}));
        real = 5;
        stepped = step;

        const QString saved = home->root() + "/saved.m4a";
        await(prepare->request().services->saveAudio({{now - 120, now}}, ChannelSelection{true, false}, saved,
                                                     std::make_shared<WorkProgress>()));
        EXPECT_NEAR(await(AudioDuration::of(FfmpegAudioMedia::shared(), saved)), 120, 0.05);

        prepare->begin();
        const QString id = "tmp-" + QString::number(qint64((now + step) * 1000));
        ASSERT_EQ(controller->sessions().size(), 1);
        ASSERT_TRUE(waitJob(id)) << alerts.join(" / ").toStdString();
        const QString capture = store().sessionsDirectory() + "/" + id + "/capture.m4a";
        EXPECT_NEAR(await(AudioDuration::of(FfmpegAudioMedia::shared(), capture)), 120, 0.05);
        EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
        const auto kept = fileNamed(DriveSweep::keptName(QDateTime::fromMSecsSinceEpoch(qRound64((now - 120 + step) * 1000))));
        EXPECT_TRUE(kept);
    }
};

TEST_F(ClockStepCaptureTest, AStepForwardWhileTheRangeWindowIsOpen) { commitAcrossAStep(4 * 3600); }
TEST_F(ClockStepCaptureTest, AStepBackWhileTheRangeWindowIsOpen) { commitAcrossAStep(-45); }

// A rewind cut by a kill while its audio was made is made again at the next start from the
// stretches as they lay when the user chose them, whatever the wall clock did meanwhile: a
// step forward of four hours ages nothing out, a step back of 45 s moves nothing, a reboot
// after a step is the same; a record written before it kept its clock still reads and is
// made against the clock as it reads then.
class RecoveryAcrossAStepTest : public CaptureControllerTest {
protected:
    static constexpr double bootAtFirstChunk = 5000;
    ChunkTimeline::Reading clockNow;

    RecoveryAcrossAStepTest() {
        // The microphone speaks through the first minute of the buffer and is silent in the
        // second, so that where the capture's speech ends tells where its stretch lay.
        for (int i = 2; i >= 1; --i) {
            const double start = now - 60.0 * i;
            const QString name = "/chunk-" + QString::number(qint64(start * 1000)) + ".m4a";
            writeAac(store().streamDirectory("mic") + name, 60, i == 2 ? 0.3 : 0);
            writeAac(store().streamDirectory("sys") + name, 60, 0);
            for (const QString stream : {"mic", "sys"})
                BootTime{"boot-t", bootAtFirstChunk + start - (now - 120)}.stamp(store().streamDirectory(stream) + name);
        }
        clockNow = {now, BootTime{"boot-t", bootAtFirstChunk + 120}};
        store().setClock([this] { return clockNow; });
    }

    // Which whole seconds of the file are loud ('#') or quiet ('.').
    static QString loudness(const QString& path) {
        const auto decoded = FfmpegAudioDecoder::shared().decode(path);
        if (!decoded) return {};
        QString out;
        for (size_t at = 0; at + 48000 <= decoded->samples.size(); at += 48000) {
            float peak = 0;
            for (size_t k = at; k < at + 48000; ++k) peak = std::max(peak, std::abs(decoded->samples[k]));
            out += peak > 0.1f ? u'#' : u'.';
        }
        return out;
    }
};

TEST_F(RecoveryAcrossAStepTest, TheChosenSecondsAreMadeAgainWhateverTheClockDid) {
    const struct {
        const char* name;
        double real;   // seconds that really passed between the choice and the next start
        double wall;   // the wall clock at the next start, from now
        QString boot;  // the boot of the next start
        bool reading;  // the record keeps its clock
        bool laterChunk; // a chunk of the choice's boot opened after the step
    } cases[] = {
        {"a step forward of four hours", 30, 4 * 3600 + 30, "boot-t", true, false},
        {"a step back of 45 s", 30, 30 - 45, "boot-t", true, false},
        {"a reboot after a step forward of four hours", 600, 4 * 3600 + 600, "boot-u", true, true},
        {"a record without its clock, the clock unchanged", 30, 30, "boot-t", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clockNow = {now, BootTime{"boot-t", bootAtFirstChunk + 120}};
        PrepareModel::Outcome outcome;
        outcome.channels = {true, false};
        outcome.selection = {now - 100, now - 10};
        outcome.selections = {outcome.selection};
        controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
        // The process ends while the audio is being made.
        controller->applicationWillTerminate();
        ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
        QList<PendingSession> kept = pending().all();
        ASSERT_EQ(kept.size(), 1);
        const QString id = kept[0].id;
        ASSERT_EQ(kept[0].selectionsClock, clockNow);
        ASSERT_FALSE(QFileInfo::exists(kept[0].audioURL.toLocalFile()));
        controller.reset();
        if (!c.reading) {
            kept[0].selectionsClock.reset();
            pending().save(kept[0]);
        }
        QString later;
        if (c.laterChunk) {
            // The program ran on after the step and opened a chunk on the stepped clock.
            later = "/chunk-" + QString::number(qint64((now + 4 * 3600 + 10) * 1000)) + ".m4a";
            for (const QString stream : {"mic", "sys"}) {
                writeAac(store().streamDirectory(stream) + later, 60, 0);
                BootTime{"boot-t", bootAtFirstChunk + 130}.stamp(store().streamDirectory(stream) + later);
            }
        }
        clockNow = {now + c.wall, BootTime{c.boot, c.boot == "boot-t" ? bootAtFirstChunk + 120 + c.real : 20}};

        finishedJobs.clear();
        finishedRuns.clear();
        workflow.setNextLife({Reply::done(twoSpeakers())});
        makeController();
        QList<std::tuple<QString, double, double>> told;
        controller->onAudioAgedOut = [&told](const QString& i, double lost, double chosen) { told.append({i, lost, chosen}); };
        await(controller->recoverPending());
        ASSERT_EQ(controller->sessions().size(), 1);
        ASSERT_TRUE(waitJob(id)) << model().phaseText().toStdString();
        EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
        EXPECT_TRUE(told.isEmpty());
        const QString audio = kept[0].audioURL.toLocalFile();
        EXPECT_NEAR(await(AudioDuration::of(FfmpegAudioMedia::shared(), audio)), 90, 0.05);
        // Forty seconds of the speaking minute, then fifty of the silent one.
        const QString heard = loudness(audio);
        ASSERT_GE(heard.size(), 89);
        EXPECT_EQ(heard.mid(1, 38), QString(38, u'#')) << heard.toStdString();
        EXPECT_EQ(heard.mid(42, 47), QString(47, u'.')) << heard.toStdString();

        window().close();
        ASSERT_TRUE(spinUntil([&] { return controller->sessions().isEmpty(); }));
        removeRecursively(QFileInfo(audio).path());
        if (!later.isEmpty())
            for (const QString stream : {"mic", "sys"}) ChunkFile(QUrl::fromLocalFile(store().streamDirectory(stream) + later), 0, 60).remove();
        finishedRuns.clear();
    }
}

// At start: a capture that was transcribing resumes its job without asking, one still
// uploading uploads anew, one whose audio is gone is reclaimed; the orphan sweep trashes
// unheld uploads in the root and "tmp", and abandoned working folders go.
TEST_F(CaptureControllerTest, RecoveryResumesDiscardsAndSweeps) {
    const QString app = google.addFolder("vellumtape");
    const QString tmp = google.addFolder("tmp", {app});
    const QString sessions = store().sessionsDirectory();
    auto record = [&](const QString& id, PendingSession::Stage stage, std::optional<QString> drive,
                      std::optional<QString> job, bool audio) {
        PendingSession p;
        p.id = id;
        p.sessionDirectory = QUrl::fromLocalFile(sessions + "/" + id);
        p.audioURL = QUrl::fromLocalFile(sessions + "/" + id + "/capture.m4a");
        p.captureStart = QDateTime::fromSecsSinceEpoch(qint64(now - 600));
        p.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now - 300));
        p.stage = stage;
        p.driveFileId = drive;
        p.jobId = job;
        QDir().mkpath(sessions + "/" + id);
        if (audio) writeAac(p.audioURL.toLocalFile(), 3, 0.3);
        pending().save(p);
        return p;
    };
    const QString resumedFile = google.addFile("vellumtape-tmp-1.m4a", {tmp});
    google.files[resumedFile].anyoneWithLink = true;
    record("tmp-1", PendingSession::Stage::transcribing, resumedFile, QString("job-old"), true);
    workflow.scriptJob("job-old", {Reply::running(), Reply::done(twoSpeakers())});
    record("tmp-2", PendingSession::Stage::uploading, std::nullopt, std::nullopt, true);
    const QString goneFile = google.addFile("vellumtape-tmp-3.m4a", {tmp});
    record("tmp-3", PendingSession::Stage::transcribing, goneFile, QString("job-3"), false);
    const QString orphanRoot = google.addFile("vellumtape-tmp-4.m4a", {});
    const QString orphanTmp = google.addFile("vellumtape-tmp-5.m4a", {tmp});
    const QString keptOne = google.addFile("회의 2026-12-01 1000.m4a", {tmp});
    const QString foreign = google.addFile("notes.txt", {tmp});
    QDir().mkpath(sessions + "/tmp-9");
    QDir().mkpath(sessions + "/file-9");
    workflow.setNextLife({Reply::done(twoSpeakers())});

    await(controller->recoverPending());

    ASSERT_EQ(controller->sessions().size(), 2);
    ASSERT_TRUE(spinUntil([&] { return finishedJobs.size() == 2; }, 60000));
    // Resumed with its job id: polled at once, never requested or uploaded again.
    EXPECT_EQ(workflow.statusQueries().count("job-old"), 2);
    EXPECT_FALSE(google.files.value(resumedFile).trashed);
    EXPECT_EQ(google.files.value(resumedFile).parents, QStringList{app});
    // The one still uploading went up again under its own upload name.
    const auto uploads = google.requests("POST", "/upload/drive/v3/files");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].json()["name"].toString(), "vellumtape-tmp-2.m4a");
    EXPECT_EQ(workflow.transcribeBodies().size(), 1);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(model(i).phase().kind, Kind::ready);
    // Discarded, swept and left alone.
    EXPECT_TRUE(google.files.value(goneFile).trashed);
    EXPECT_TRUE(google.files.value(orphanRoot).trashed);
    EXPECT_TRUE(google.files.value(orphanTmp).trashed);
    EXPECT_FALSE(google.files.value(keptOne).trashed);
    EXPECT_FALSE(google.files.value(foreign).trashed);
    EXPECT_FALSE(QFileInfo::exists(sessions + "/tmp-3"));
    EXPECT_FALSE(QFileInfo::exists(sessions + "/tmp-9"));
    EXPECT_FALSE(QFileInfo::exists(sessions + "/file-9"));
    EXPECT_TRUE(QFileInfo::exists(sessions + "/tmp-1"));
    EXPECT_TRUE(pending().all().isEmpty());
}

} // namespace

namespace {

// A rewind whose upload is cut short (a crash, SIGTERM or the menu's quit) is kept: its
// record, with the range window's choices, is on disk before the first byte goes to the
// Drive, and the next start uploads the same audio again and transcribes it as it was asked.
TEST_F(CaptureControllerTest, ACaptureCutShortDuringItsUploadIsUploadedAgainAtTheNextStart) {
    fillBuffer(true);
    bool reached = false;
    QList<PendingSession> atUpload;
    google.intercept = [&](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
        if (r.method != "PUT" || reached) return std::nullopt;
        reached = true;
        atUpload = pending().all();
        // The process ends here: the upload never finishes.
        return FakeGoogle::googleError(503, "Backend Error", "backendError", "UNAVAILABLE");
    };
    PrepareModel::Outcome outcome;
    outcome.channels = {true, false};
    outcome.selection = {now - 100, now - 10};
    outcome.selections = {outcome.selection};
    outcome.parameters.keyterms = QStringList{"김철수", "예산"};
    outcome.parameters.languageCode = "ko";
    outcome.notes = CaptureNotes{{"김철수"}, {"예산"}, QString("주간 회의"), {}};
    controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    ASSERT_TRUE(reached);
    ASSERT_EQ(atUpload.size(), 1);
    const PendingSession kept = atUpload[0];
    EXPECT_EQ(kept.id, finishedRuns.first());
    EXPECT_EQ(kept.stage, PendingSession::Stage::uploading);
    EXPECT_FALSE(kept.driveFileId);
    EXPECT_EQ(kept.channels, QStringList{"mic"});
    EXPECT_EQ(kept.parameters, outcome.parameters);
    EXPECT_EQ(kept.origin, "rewind");
    EXPECT_EQ(kept.attendees, QStringList{"김철수"});
    const QString audio = kept.audioURL.toLocalFile();
    ASSERT_TRUE(QFileInfo(audio).isFile());
    const QByteArray made = sha256(audio);

    // The next start, with nothing said to the window before the process ended.
    controller.reset();
    google.intercept = nullptr;
    workflow.setNextLife({Reply::done(twoSpeakers())});
    makeController();
    await(controller->recoverPending());
    ASSERT_EQ(controller->sessions().size(), 1);
    ASSERT_TRUE(waitJob(kept.id));
    EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
    EXPECT_EQ(model().notes().eventTitle, "주간 회의");
    EXPECT_EQ(sha256(audio), made);
    const auto uploads = google.requests("POST", "/upload/drive/v3/files");
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[1].json()["name"].toString(), "vellumtape-" + kept.id + ".m4a");
    ASSERT_EQ(workflow.transcribeBodies().size(), 1);
    EXPECT_EQ(google.files.value(workflow.transcribeBodies()[0]["drive_file_id"].toString()).sha256, made);
    EXPECT_EQ(workflow.transcribeBodies()[0]["keyterms"].toVariant().toStringList(), (QStringList{"김철수", "예산"}));
    EXPECT_EQ(workflow.transcribeBodies()[0]["language_code"].toString(), "ko");
    EXPECT_TRUE(pending().all().isEmpty());
}

// A rewind exists from the moment the user asks for it: its record, with every choice of
// the range window, is on disk before any audio is made, so that a kill, SIGTERM or the
// menu's quit while hours of audio are composed leaves it; the next start makes the audio
// again from the buffer and carries it on to its transcript, as it was asked.
TEST_F(CaptureControllerTest, ARewindIsKeptFromTheMomentItIsAskedForAndMadeAgainAtTheNextStart) {
    fillBuffer(true);
    workflow.setNextLife({Reply::done(twoSpeakers())});
    PrepareModel::Outcome outcome;
    outcome.channels = {true, false};
    outcome.selections = {{now - 110, now - 70.5}, {now - 50, now - 10}};
    outcome.selection = {now - 110, now - 10};
    outcome.parameters.keyterms = QStringList{"예산"};
    outcome.parameters.languageCode = "ko";
    outcome.notes = CaptureNotes{{"김철수"}, {"예산"}, QString("주간 회의"), {{"김철수", "kim@quarnix.example"}}};
    controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    const QList<PendingSession> asked = pending().all();
    ASSERT_EQ(asked.size(), 1);
    const PendingSession kept = asked[0];
    const QString id = kept.id;
    const QString audio = kept.audioURL.toLocalFile();
    EXPECT_FALSE(QFileInfo::exists(audio)) << "on disk before the audio is made";
    EXPECT_EQ(kept.stage, PendingSession::Stage::uploading);
    EXPECT_EQ(kept.selections, outcome.selections);
    EXPECT_EQ(kept.channels, QStringList{"mic"});
    EXPECT_EQ(kept.parameters, outcome.parameters);
    EXPECT_EQ(kept.origin, "rewind");
    EXPECT_EQ(kept.attendees, QStringList{"김철수"});
    EXPECT_EQ(kept.eventTitle, "주간 회의");
    ASSERT_TRUE(waitJob(id)); // this run goes on to its transcript as before
    EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
    const std::optional<double> made = FfmpegAudioMedia::shared().audioDuration(audio);
    ASSERT_TRUE(made);

    // What the end of the process during the composition leaves: the record, and the
    // working folder without its audio.
    window().close();
    ASSERT_TRUE(spinUntil([&] { return controller->sessions().isEmpty(); }));
    controller.reset();
    QDir().mkpath(kept.sessionDirectory.toLocalFile());
    pending().save(kept);
    finishedJobs.clear();
    workflow.setNextLife({Reply::done(twoSpeakers())});
    makeController();
    await(controller->recoverPending());
    ASSERT_EQ(controller->sessions().size(), 1);
    EXPECT_EQ(model().notes(), outcome.notes);
    ASSERT_TRUE(waitJob(id));
    EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
    const std::optional<double> again = FfmpegAudioMedia::shared().audioDuration(audio);
    ASSERT_TRUE(again);
    EXPECT_NEAR(*again, *made, 0.05) << "the same stretches, made again";
    EXPECT_NEAR(*again, 79.5, 0.1);
    const auto uploads = google.requests("POST", "/upload/drive/v3/files");
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[1].json()["name"].toString(), "vellumtape-" + id + ".m4a");
    const auto bodies = workflow.transcribeBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[1]["keyterms"].toVariant().toStringList(), QStringList{"예산"});
    EXPECT_EQ(bodies[1]["language_code"].toString(), "ko");
    EXPECT_TRUE(pending().all().isEmpty());
}

// Closing the window while the audio is still being made discards the capture at once: a
// kill before the run has noticed leaves nothing to be made again at the next start.
TEST_F(CaptureControllerTest, ClosingWhileTheAudioIsMadeForgetsTheCaptureAtOnce) {
    fillBuffer(true);
    gate.hold();
    runRewind();
    ASSERT_TRUE(spinUntil([&] { return gate.reached(); }, 60000));
    ASSERT_EQ(pending().all().size(), 1);
    window().close();
    EXPECT_TRUE(pending().all().isEmpty());
    gate.release();
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    EXPECT_TRUE(pending().all().isEmpty());
    EXPECT_TRUE(google.requests("POST", "/upload/drive/v3/files").isEmpty());
}

// The end of the process while the audio is made (SIGTERM, the menu's quit, a logout)
// does not wait for hours of audio: the making stops at once and the capture stays as it
// was asked, for the next start.
TEST_F(CaptureControllerTest, TheEndOfTheProcessStopsTheAudioBeingMadeAndKeepsTheCapture) {
    fillBuffer(true);
    runRewind(CaptureNotes{{"김철수"}, {}, std::nullopt, {}});
    controller->applicationWillTerminate();
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    const QList<PendingSession> kept = pending().all();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].attendees, QStringList{"김철수"});
    EXPECT_FALSE(kept[0].selections.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(kept[0].audioURL.toLocalFile()));
    EXPECT_TRUE(QFileInfo::exists(kept[0].sessionDirectory.toLocalFile()));
    EXPECT_TRUE(google.requests("POST", "/upload/drive/v3/files").isEmpty());
}

// A capture made again at a start whose stretches aged out of the buffer meanwhile says so:
// all of it gone, in its window, which keeps it until it is closed; part of it gone, in a
// notice, and the rest is transcribed.
TEST_F(CaptureControllerTest, ACaptureMadeAgainSaysWhatAgedOutMeanwhile) {
    fillBuffer(true); // the buffer holds the last two minutes
    const QString sessions = store().sessionsDirectory();
    const struct {
        QString id;
        QList<TimeRange> selections;
        double lost;
    } cases[] = {
        {"tmp-1", {{now - 900, now - 700}, {now - 650, now - 600}}, 250},
        {"tmp-2", {{now - 300, now - 60}}, 180},
    };
    for (const auto& c : cases) {
        PendingSession p;
        p.id = c.id;
        p.sessionDirectory = QUrl::fromLocalFile(sessions + "/" + c.id);
        p.audioURL = QUrl::fromLocalFile(sessions + "/" + c.id + "/capture.m4a");
        p.captureStart = QDateTime::fromSecsSinceEpoch(qint64(c.selections.first().lower));
        p.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(c.selections.last().upper));
        p.channels = {"mic"};
        p.origin = "rewind";
        p.selections = c.selections;
        QDir().mkpath(sessions + "/" + c.id);
        pending().save(p);
    }
    QList<std::tuple<QString, double, double>> told;
    controller->onAudioAgedOut = [&told](const QString& id, double lost, double chosen) { told.append({id, lost, chosen}); };
    workflow.setNextLife({Reply::done(twoSpeakers())});
    await(controller->recoverPending());
    ASSERT_EQ(controller->sessions().size(), 2);
    const auto windowOf = [&](const QString& id) -> BasicSessionModel& {
        for (int i = 0; i < 2; ++i)
            if (model(i).sessionDirectory() == sessions + "/" + id) return model(i);
        return model(0);
    };
    BasicSessionModel& gone = windowOf("tmp-1");
    EXPECT_EQ(gone.phase().kind, Kind::failed);
    EXPECT_EQ(gone.phase().message, CaptureController::agedOutText);
    EXPECT_FALSE(gone.canRetry());
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], (std::tuple<QString, double, double>{"tmp-2", 180, 240}));
    ASSERT_TRUE(waitJob("tmp-2"));
    EXPECT_EQ(windowOf("tmp-2").phase().kind, Kind::ready) << windowOf("tmp-2").phaseText().toStdString();
    const auto uploads = google.requests("POST", "/upload/drive/v3/files");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads[0].json()["name"].toString(), "vellumtape-tmp-2.m4a");
    // The one that could not be made stays until its window is closed, and goes with it.
    const QList<PendingSession> left = pending().all();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].id, "tmp-1");
    window(&model(0) == &gone ? 0 : 1).close();
    EXPECT_TRUE(pending().all().isEmpty());
}

// What a start cannot account for is never deleted: a working folder whose kept transcript
// or record cannot be read is set aside with its record; a record naming another
// capture's folder is refused and that capture reopens whole; a working folder that is a
// link out is removed itself, its target untouched and never uploaded.
TEST_F(CaptureControllerTest, AStartNeverDeletesAudioItCannotAccountFor) {
    const QString sessions = store().sessionsDirectory();
    const QString data = QFileInfo(sessions).path();
    const auto audioIn = [&](const QString& id) {
        const QString path = sessions + "/" + id + "/capture.m4a";
        writeAac(path, 2, 0.3);
        return sha256(path);
    };
    const auto recordFor = [&](const QString& id, const QString& folder, const QString& audio) {
        PendingSession p;
        p.id = id;
        p.sessionDirectory = QUrl::fromLocalFile(folder);
        p.audioURL = QUrl::fromLocalFile(audio);
        p.captureStart = p.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now));
        return p;
    };
    KeptTranscript transcript;
    transcript.captureStart = transcript.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now));
    transcript.utterances = {Utterance{QUuid::createUuid(), "speaker_0", 0.5, 1.2, "안녕하세요"}};
    const auto transcriptWith = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = QJsonDocument::fromJson(transcript.encode()).object();
        if (value.isUndefined()) o.remove(key);
        else o.insert(key, value);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    struct Aside {
        QString id;
        QByteArray audio;
        bool withRecord;
    };
    QList<Aside> aside;
    // A kept transcript that does not read (a field missing, a date no date can be), no record.
    aside.append({"tmp-1", audioIn("tmp-1"), false});
    test::writeFile(sessions + "/tmp-1/transcript.json", transcriptWith("utterances", QJsonValue::Undefined));
    aside.append({"tmp-2", audioIn("tmp-2"), false});
    test::writeFile(sessions + "/tmp-2/transcript.json", transcriptWith("captureStart", -1e300));
    // A record that does not read.
    aside.append({"tmp-3", audioIn("tmp-3"), true});
    test::writeFile(pending().directory() + "/tmp-3.json", "{\"id\":\"tmp-3\"");
    // A record naming another capture's folder; that capture has its own kept transcript.
    aside.append({"tmp-5", audioIn("tmp-5"), true});
    test::writeFile(pending().directory() + "/tmp-5.json",
                    recordFor("tmp-5", sessions + "/tmp-9", sessions + "/tmp-9/gone.m4a").encode());
    const QByteArray other = audioIn("tmp-9");
    transcript.write(sessions + "/tmp-9");
    // A working folder that is a link out, named by its record with a trailing "/".
    QTemporaryDir outside;
    test::writeFile(outside.path() + "/keep.txt", "theirs");
    ASSERT_TRUE(QFile::link(outside.path(), sessions + "/tmp-6"));
    test::writeFile(pending().directory() + "/tmp-6.json",
                    recordFor("tmp-6", sessions + "/tmp-6/", sessions + "/tmp-6/capture.m4a").encode());

    QList<std::pair<int, QString>> told;
    QList<CaptureController::SetAsideCapture> setAside;
    qsizetype windowsWhenTold = -1;
    controller->onSetAside = [&](const QList<CaptureController::SetAsideCapture>& captures, const QString& folder) {
        told.append({int(captures.size()), folder});
        setAside = captures;
        windowsWhenTold = controller->sessions().size();
    };
    await(controller->recoverPending());
    EXPECT_EQ(told, (QList<std::pair<int, QString>>{{int(aside.size()), data + "/set-aside"}}));
    // Told once the windows this start reopens are open, so that none of them covers it.
    EXPECT_EQ(windowsWhenTold, 1);

    for (const Aside& a : aside) {
        SCOPED_TRACE(a.id.toStdString());
        EXPECT_FALSE(QFileInfo::exists(sessions + "/" + a.id));
        EXPECT_EQ(sha256(data + "/set-aside/" + a.id + "/capture.m4a"), a.audio);
        EXPECT_EQ(QFileInfo::exists(data + "/set-aside/" + a.id + "/pending.json"), a.withRecord);
        // Told with what it holds: its recording among it.
        const auto it = std::find_if(setAside.begin(), setAside.end(), [&](const auto& c) { return c.id == a.id; });
        ASSERT_NE(it, setAside.end());
        EXPECT_EQ(it->place, data + "/set-aside/" + a.id);
        EXPECT_TRUE(it->audio);
        EXPECT_TRUE(it->kept.contains("capture.m4a"));
        EXPECT_EQ(it->kept.contains("pending.json"), a.withRecord);
    }
    EXPECT_TRUE(QFileInfo::exists(data + "/set-aside/tmp-1/transcript.json"));
    EXPECT_EQ(sha256(sessions + "/tmp-9/capture.m4a"), other);
    ASSERT_EQ(controller->sessions().size(), 1);
    EXPECT_EQ(model().sessionDirectory(), sessions + "/tmp-9");
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.txt"));
    EXPECT_FALSE(QFileInfo(sessions + "/tmp-6").isSymLink());
    EXPECT_TRUE(google.requests("POST", "/upload/drive/v3/files").isEmpty());
    EXPECT_TRUE(pending().all().isEmpty());

    // The next start finds the same: what was set aside stays where it is, told once.
    controller.reset();
    makeController();
    told.clear();
    controller->onSetAside = [&told](const QList<CaptureController::SetAsideCapture>& captures, const QString& folder) {
        told.append({int(captures.size()), folder});
    };
    await(controller->recoverPending());
    for (const Aside& a : aside) EXPECT_EQ(sha256(data + "/set-aside/" + a.id + "/capture.m4a"), a.audio);
    EXPECT_TRUE(told.isEmpty());
}

// A kill while a capture's audio is written leaves the export's hidden file beside it: the
// next start removes every such leftover of earlier runs (never one of a capture of its
// own, which may be writing it), and nothing else. A capture whose record cannot be read
// (a number no clock can say) is set aside without it, and the notice says plainly that
// no audio was kept.
TEST_F(CaptureControllerTest, AKillLeavesNoLitterAndTheSetAsideNoticeSaysWhatIsThere) {
    fillBuffer(true);
    const QString sessions = store().sessionsDirectory();
    const QString data = QFileInfo(sessions).path();
    // A capture of this run whose audio is being made (held before its silence check).
    gate.hold();
    runRewind();
    ASSERT_TRUE(spinUntil([&] { return gate.reached(); }, 60000));
    const QString ours = pending().all().value(0).sessionDirectory.toLocalFile();
    ASSERT_FALSE(ours.isEmpty());
    const QString writing = test::writeFile(PartialAudioFile::beside(ours + "/capture.m4a"), "being written");

    // Earlier runs' captures: one whose record reads (made again), one whose record was
    // damaged, each with what the kill left.
    PendingSession readable;
    readable.id = "tmp-20";
    readable.sessionDirectory = QUrl::fromLocalFile(sessions + "/tmp-20");
    readable.audioURL = QUrl::fromLocalFile(sessions + "/tmp-20/capture.m4a");
    readable.captureStart = QDateTime::fromSecsSinceEpoch(qint64(now - 100));
    readable.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now - 10));
    readable.channels = {"mic"};
    readable.selections = {{now - 100, now - 10}};
    pending().save(readable);
    PendingSession damaged = readable;
    damaged.id = "tmp-21";
    damaged.sessionDirectory = QUrl::fromLocalFile(sessions + "/tmp-21");
    damaged.audioURL = QUrl::fromLocalFile(sessions + "/tmp-21/capture.m4a");
    damaged.selections = {{0, 1}};
    test::writeFile(pending().directory() + "/tmp-21.json", damaged.encode().replace("[[0,1]]", "[[0,1e300]]"));
    const QStringList leftovers = {
        test::writeFile(PartialAudioFile::beside(sessions + "/tmp-20/capture.m4a"), ""),
        test::writeFile(PartialAudioFile::beside(sessions + "/tmp-20/capture.m4a"), "half an mp4"),
        test::writeFile(PartialAudioFile::beside(sessions + "/tmp-21/capture.m4a"), ""),
    };
    const QString notOurs = test::writeFile(sessions + "/tmp-20/.capture-notes.partial.m4a", "theirs");
    // And an audio save into a folder of the user's, killed: the export's hidden file beside
    // the chosen one, noted as it was made; a file of the user's named like one stays.
    const QString saving = QDir::cleanPath(data + "/../문서/회의.m4a");
    const QString usersOwn = test::writeFile(QFileInfo(saving).path() + "/.회의-0123456789abcdef0123456789abcdef.partial.m4a", "mine");
    ASSERT_FALSE(controller->unfinishedSaves()->begin(saving, TimeRange{now - 100, now - 10}).isEmpty());
    const QString savedHalf = test::writeFile(PartialAudioFile::make(saving), "half");

    QList<CaptureController::SetAsideCapture> told;
    controller->onSetAside = [&told](const QList<CaptureController::SetAsideCapture>& captures, const QString&) {
        told = captures;
    };
    QList<CaptureController::UnsavedFile> unsaved;
    controller->onUnsavedFiles = [&unsaved](const QList<CaptureController::UnsavedFile>& files) { unsaved = files; };
    workflow.setNextLife({Reply::done(twoSpeakers())});
    await(controller->recoverPending());
    for (const QString& path : leftovers) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + "/set-aside/tmp-21/" + QFileInfo(leftovers[2]).fileName()));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_FALSE(QFileInfo::exists(saving));
    EXPECT_FALSE(QFileInfo::exists(savedHalf));
    EXPECT_TRUE(QFileInfo::exists(usersOwn));
    // The user is told which file was not saved, and whether its stretch is in the buffer still.
    ASSERT_EQ(unsaved.size(), 1);
    EXPECT_EQ(unsaved[0].target, QFileInfo(QFileInfo(saving).path()).canonicalFilePath() + "/회의.m4a");
    EXPECT_EQ(unsaved[0].buffered, (TimeRange{now - 100, now - 10}));
    const QString unsavedText = CaptureController::unsavedText(unsaved);
    EXPECT_TRUE(unsavedText.contains("회의.m4a")) << unsavedText.toStdString();
    EXPECT_EQ(unsavedText.contains("아직 버퍼에 남아 있습니다"), unsaved[0].agedOutSeconds == 0) << unsavedText.toStdString();

    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], (CaptureController::SetAsideCapture{"tmp-21", data + "/set-aside/tmp-21", {"pending.json"}, false}));
    const QString text = CaptureController::setAsideText(told, data + "/set-aside");
    EXPECT_TRUE(text.contains("기록(pending.json)")) << text.toStdString();
    EXPECT_TRUE(text.contains("녹음 오디오는 남아 있지 않습니다")) << text.toStdString();
    EXPECT_TRUE(text.contains("버퍼에 남아 있는 동안 \"회의록 범위 선택…\"에서 다시 골라")) << text.toStdString();
    EXPECT_FALSE(text.contains("녹음 파일")) << text.toStdString();
    // With a recording among what was kept, the notice names it.
    const QString withAudio = CaptureController::setAsideText(
        {{"tmp-3", data + "/set-aside/tmp-3", {"capture.m4a", "pending.json"}, true}, told[0]}, data + "/set-aside");
    EXPECT_FALSE(withAudio.contains("녹음 오디오는 남아 있지 않습니다")) << withAudio.toStdString();
    EXPECT_TRUE(withAudio.contains("tmp-21: 기록(pending.json) — 녹음 오디오 없음")) << withAudio.toStdString();

    gate.release();
    ASSERT_TRUE(waitJob("tmp-20"));
    EXPECT_EQ(google.requests("POST", "/upload/drive/v3/files").size(), 2);
}

// A record of a capture with no audio whose stretches do not read (an empty list, a bound
// no clock can say) is no record of nothing to make: it is set aside and told, with its
// folder when it has one and alone when it has none, and opens no window.
TEST_F(CaptureControllerTest, ARecordWithNoAudioWhoseStretchesDoNotReadIsSetAsideAndTold) {
    const QString sessions = store().sessionsDirectory();
    const QString data = QFileInfo(sessions).path();
    const auto recordWith = [&](const QString& id, const QJsonValue& stretches) {
        const QString folder = sessions + "/" + id;
        PendingSession p;
        p.id = id;
        p.sessionDirectory = QUrl::fromLocalFile(folder);
        p.audioURL = QUrl::fromLocalFile(folder + "/capture.m4a");
        p.captureStart = p.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now - 10));
        QJsonObject o = QJsonDocument::fromJson(p.encode()).object();
        o.insert("selections", stretches);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    test::writeFile(sessions + "/tmp-30/notes.txt", "메모");
    test::writeFile(pending().directory() + "/tmp-30.json", recordWith("tmp-30", QJsonArray{}));
    test::writeFile(pending().directory() + "/tmp-31.json", recordWith("tmp-31", QJsonArray{QJsonArray{0, 1e300}}));
    QList<CaptureController::SetAsideCapture> told;
    controller->onSetAside = [&told](const QList<CaptureController::SetAsideCapture>& captures, const QString&) {
        told = captures;
    };
    await(controller->recoverPending());
    EXPECT_EQ(told, (QList<CaptureController::SetAsideCapture>{
                        {"tmp-30", data + "/set-aside/tmp-30", {"notes.txt", "pending.json"}, false},
                        {"tmp-31", data + "/set-aside/tmp-31", {"pending.json"}, false}}));
    EXPECT_TRUE(controller->sessions().isEmpty());
    EXPECT_TRUE(QDir(pending().directory()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(data + "/set-aside/tmp-30/notes.txt"));
}

// A record folder that is a link leads out of the data folder: a start moves nothing out
// of it and, since any capture may have its record there, sweeps no working folder; a
// folder set aside for its own reasons goes without a record.
TEST_F(CaptureControllerTest, AStartTouchesNothingThroughARecordFolderThatIsALink) {
    const QString sessions = store().sessionsDirectory();
    const QString data = QFileInfo(sessions).path();
    QTemporaryDir outside;
    test::writeFile(outside.path() + "/tmp-3.json", "{\"id\":\"tmp-3\"");
    test::writeFile(outside.path() + "/tmp-4.json", "{\"id\":\"tmp-4\"");
    writeAac(sessions + "/tmp-3/capture.m4a", 2, 0.3);
    writeAac(sessions + "/tmp-4/capture.m4a", 2, 0.3);
    test::writeFile(sessions + "/tmp-4/transcript.json", "{broken");
    const QByteArray audio = sha256(sessions + "/tmp-3/capture.m4a");
    removeRecursively(pending().directory());
    ASSERT_TRUE(QFile::link(outside.path(), pending().directory()));

    await(controller->recoverPending());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files, QDir::Name), QStringList({"tmp-3.json", "tmp-4.json"}));
    EXPECT_EQ(sha256(sessions + "/tmp-3/capture.m4a"), audio);
    EXPECT_TRUE(QFileInfo::exists(data + "/set-aside/tmp-4/capture.m4a"));
    EXPECT_FALSE(QFileInfo::exists(data + "/set-aside/tmp-4/pending.json"));
    EXPECT_FALSE(QFileInfo::exists(data + "/set-aside/tmp-3"));
    EXPECT_TRUE(QFileInfo(pending().directory()).isSymLink());
    EXPECT_TRUE(google.requests("POST", "/upload/drive/v3/files").isEmpty());
}

// A window closed while the upload runs: the file that still reached the Drive is
// trashed and no record is left; nothing is transcribed.
TEST_F(CaptureControllerTest, ClosingDuringTheUploadReclaimsTheNewFile) {
    fillBuffer(true);
    bool closed = false;
    google.intercept = [&](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
        // The window closes while the file's bytes are on their way.
        if (r.method == "PUT" && !closed) {
            closed = true;
            QMetaObject::invokeMethod(controller.get(), [this] { window().close(); }, Qt::QueuedConnection);
        }
        return std::nullopt;
    };
    PrepareModel::Outcome outcome;
    outcome.channels = {true, false};
    outcome.selection = {now - 100, now - 10};
    controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    ASSERT_TRUE(closed);
    QStringList uploaded;
    for (const auto& f : google.files)
        if (f.name.startsWith("vellumtape-tmp-")) uploaded << f.id;
    ASSERT_EQ(uploaded.size(), 1);
    EXPECT_TRUE(google.files.value(uploaded[0]).trashed);
    EXPECT_TRUE(pending().all().isEmpty());
    EXPECT_TRUE(workflow.transcribeBodies().isEmpty());
    EXPECT_TRUE(finishedJobs.isEmpty());
}

// A poll that ends without an answer from the server leaves a job the server may still
// hold: it is asked to forget it; a job the server reported failed is not.
TEST_F(CaptureControllerTest, APollThatLostTheServerStillReleasesTheJob) {
    struct Case {
        Reply reply;
        bool released;
    };
    const QList<Case> cases{{Reply::http(500, "boom"), true}, {Reply::failed(QString("STT 오류")), false}};
    fillBuffer(true);
    for (const Case& c : cases) {
        workflow.http().clearRequests();
        workflow.setNextLife({c.reply});
        finishedJobs.clear();
        PrepareModel::Outcome outcome;
        outcome.channels = {true, false};
        outcome.selection = {now - 100, now - 10};
        controller->run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
        ASSERT_TRUE(spinUntil([&] { return finishedJobs.size() == 1; }, 60000));
        BasicSessionModel& m = model(int(controller->sessions().size()) - 1);
        EXPECT_EQ(m.phase().kind, Kind::failed);
        EXPECT_TRUE(m.canRetry());
        const QString job = workflow.statusQueries().value(0);
        if (c.released)
            EXPECT_TRUE(spinUntil([&] { return workflow.releasedJobs() == QStringList{job}; }));
        else
            EXPECT_TRUE(workflow.releasedJobs().isEmpty());
        // The capture stays kept while its window is open, to be uploaded again.
        const QString id = QFileInfo(m.sessionDirectory()).fileName();
        bool kept = false;
        for (const PendingSession& p : pending().all())
            kept |= p.id == id && p.stage == PendingSession::Stage::uploading && !p.driveFileId && !p.jobId;
        EXPECT_TRUE(kept);
        // Closing the window discards it, record and all.
        window(int(controller->sessions().size()) - 1).close();
        EXPECT_FALSE(QFileInfo::exists(pending().directory() + "/" + id + ".json"));
    }
}

} // namespace

namespace {

SessionWindowAdapter& viewer(CaptureController& c, int i = 0) {
    return dynamic_cast<SessionWindowAdapter&>(*c.sessions().at(i));
}

// A finished transcript outlives the process (a quit, SIGTERM or kill -9 says nothing to
// the window): the next start opens it again with its names, deleted lines and chips and
// asks the server nothing. Closing that window asks as before and removes it for good.
TEST_F(CaptureControllerTest, AFinishedTranscriptOpensAgainAtTheNextStartUntilItIsClosed) {
    controller.reset();
    makeController(true);
    fillBuffer(true);
    workflow.setNextLife({Reply::running(), Reply::done(twoSpeakers())});
    runRewind(CaptureNotes{{"최민수", "김철수"}, {"분기 보고"}, QString("주간 회의"), {{"김철수", "kim@quarnix.example"}}});
    SessionModel* model = viewer(*controller).sessionModel();
    const QString folder = model->sessionDirectory();
    ASSERT_TRUE(waitJob(QFileInfo(folder).fileName()));
    ASSERT_TRUE(model->phase().is(SessionModel::Phase::ready));
    model->setSpeakerName("speaker_0", "최민수");
    model->exclude(model->utterances()[1].id);
    ASSERT_TRUE(spinUntil([&] {
        const auto kept = KeptTranscript::read(folder);
        return kept && kept->speakerNames.value("speaker_0") == "최민수" && !kept->excluded.isEmpty();
    }));

    // The process ends; nothing asks the window.
    controller.reset();
    ASSERT_TRUE(KeptTranscript::read(folder));
    const qsizetype statusRequests = workflow.statusRequests().size();
    makeController(true);
    await(controller->recoverPending());
    ASSERT_EQ(controller->sessions().size(), 1);
    SessionModel* again = viewer(*controller).sessionModel();
    EXPECT_EQ(again->sessionDirectory(), folder);
    EXPECT_TRUE(again->phase().is(SessionModel::Phase::ready));
    EXPECT_EQ(again->displayName("speaker_0"), "최민수");
    EXPECT_EQ(again->displayName("speaker_1"), "화자 2");
    EXPECT_EQ(again->keptCount(), 1);
    EXPECT_EQ(again->attendees(), (QStringList{"최민수", "김철수"}));
    EXPECT_EQ(again->unusedAttendees(), QStringList{"김철수"});
    EXPECT_EQ(again->keywords(), QStringList{"분기 보고"});
    EXPECT_EQ(again->recipients().size(), 1);
    EXPECT_TRUE(again->driveAudioFileId().has_value());
    EXPECT_TRUE(QFileInfo::exists(folder + "/capture.m4a"));
    EXPECT_EQ(workflow.statusRequests().size(), statusRequests);
    EXPECT_EQ(google.requests("POST", "/upload/drive/v3/files").size(), 1);

    // A second start without closing: the same window again.
    controller.reset();
    makeController(true);
    await(controller->recoverPending());
    ASSERT_EQ(controller->sessions().size(), 1);

    QStringList asked;
    viewer(*controller).controller()->ask = [&](const QString& message, const QString&, const QString&, const QString&) {
        asked << message;
        return true;
    };
    viewer(*controller).controller()->window()->close();
    EXPECT_EQ(asked, QStringList{"회의록을 버릴까요?"});
    EXPECT_FALSE(QFileInfo::exists(folder));
    controller.reset();
    makeController(true);
    await(controller->recoverPending());
    EXPECT_TRUE(controller->sessions().isEmpty());
}

// A job whose transcript had arrived but whose tidying the end of the process cut short:
// the kept transcript opens, the Drive file is kept under its name and the record goes,
// with no new poll. A capture still transcribing comes back with the notes it started with.
TEST_F(CaptureControllerTest, RecoveryFinishesAJobCutShortAndBringsBackTheNotes) {
    controller.reset();
    makeController(true);
    const QString app = google.addFolder("vellumtape");
    const QString tmp = google.addFolder("tmp", {app});
    const QString sessions = store().sessionsDirectory();
    auto record = [&](const QString& id, const QString& file, const QString& job) {
        PendingSession p;
        p.id = id;
        p.sessionDirectory = QUrl::fromLocalFile(sessions + "/" + id);
        p.audioURL = QUrl::fromLocalFile(sessions + "/" + id + "/capture.m4a");
        p.captureStart = QDateTime::fromSecsSinceEpoch(qint64(now - 600));
        p.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now - 300));
        p.stage = PendingSession::Stage::transcribing;
        p.driveFileId = google.addFile(file, {tmp});
        google.files[*p.driveFileId].anyoneWithLink = true;
        p.jobId = job;
        writeAac(p.audioURL.toLocalFile(), 3, 0.3);
        return p;
    };
    const PendingSession cut = record("tmp-1", "vellumtape-tmp-1.m4a", "job-1");
    pending().save(cut);
    KeptTranscript kept;
    kept.captureStart = cut.captureStart;
    kept.captureEnd = cut.captureEnd;
    kept.utterances = {Utterance{QUuid::createUuid(), "speaker_0", 0.5, 1.2, "안녕하세요"}};
    kept.speakerNames = {{"speaker_0", "김철수"}};
    kept.notes.attendees = {"김철수"};
    kept.jobId = "job-1";
    kept.write(cut.sessionDirectory.toLocalFile());
    PendingSession resumed = record("tmp-2", "vellumtape-tmp-2.m4a", "job-2");
    resumed.attendees = {"박영희"};
    resumed.keywords = {"예산"};
    resumed.attendeeEmails = {{"박영희", "park@quarnix.example"}};
    pending().save(resumed);
    workflow.scriptJob("job-2", {Reply::done(twoSpeakers())});

    await(controller->recoverPending());
    ASSERT_EQ(controller->sessions().size(), 2);
    ASSERT_TRUE(spinUntil([&] { return finishedJobs.size() == 2; }, 60000));
    SessionModel* finished = viewer(*controller, 0).sessionModel();
    EXPECT_TRUE(finished->phase().is(SessionModel::Phase::ready));
    EXPECT_EQ(finished->displayName("speaker_0"), "김철수");
    EXPECT_EQ(finished->driveAudioFileId(), cut.driveFileId);
    EXPECT_EQ(workflow.statusQueries(), QStringList{"job-2"});
    EXPECT_TRUE(spinUntil([&] { return workflow.releasedJobs().size() == 2; }));
    EXPECT_EQ(google.files.value(*cut.driveFileId).parents, QStringList{app});
    EXPECT_FALSE(google.files.value(*cut.driveFileId).anyoneWithLink);
    EXPECT_FALSE(google.files.value(*cut.driveFileId).trashed);

    SessionModel* notes = viewer(*controller, 1).sessionModel();
    EXPECT_EQ(notes->attendees(), QStringList{"박영희"});
    EXPECT_EQ(notes->keywords(), QStringList{"예산"});
    EXPECT_EQ(notes->recipients().size(), 1);
    EXPECT_TRUE(notes->phase().is(SessionModel::Phase::ready));
    EXPECT_TRUE(pending().all().isEmpty());
}

// The working folders that nothing holds any more go at start: the audio of an upload cut
// short, a picked file's folder, a link (removed itself, its target untouched). Folders of
// records, of kept transcripts and of other names stay.
TEST_F(CaptureControllerTest, StartSweepsWorkingFoldersNothingHolds) {
    const QString sessions = store().sessionsDirectory();
    writeAac(sessions + "/file-1/capture.m4a", 2, 0.3);
    writeAac(sessions + "/tmp-2/capture.m4a", 2, 0.3);
    QTemporaryDir outside;
    test::writeFile(outside.path() + "/mine.txt", "x");
    ASSERT_TRUE(QFile::link(outside.path(), sessions + "/file-3"));
    QDir().mkpath(sessions + "/notes");
    PendingSession held;
    held.id = "file-4";
    held.sessionDirectory = QUrl::fromLocalFile(sessions + "/file-4");
    held.audioURL = QUrl::fromLocalFile(sessions + "/file-4/capture.m4a");
    held.captureStart = held.captureEnd = QDateTime::fromSecsSinceEpoch(qint64(now));
    held.stage = PendingSession::Stage::transcribing;
    held.driveFileId = "gone";
    held.jobId = "job-4";
    writeAac(held.audioURL.toLocalFile(), 2, 0.3);
    pending().save(held);
    workflow.scriptJob("job-4", {Reply::done(twoSpeakers())});
    KeptTranscript kept;
    kept.captureStart = kept.captureEnd = held.captureStart;
    QDir().mkpath(sessions + "/file-5");
    kept.write(sessions + "/file-5");

    await(controller->recoverPending());
    EXPECT_FALSE(QFileInfo::exists(sessions + "/file-1"));
    EXPECT_FALSE(QFileInfo::exists(sessions + "/tmp-2"));
    EXPECT_FALSE(QFileInfo(sessions + "/file-3").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/mine.txt"));
    EXPECT_TRUE(QFileInfo::exists(sessions + "/notes"));
    EXPECT_TRUE(QFileInfo::exists(sessions + "/file-4/capture.m4a"));
    EXPECT_TRUE(QFileInfo::exists(sessions + "/file-5/transcript.json"));
    EXPECT_EQ(controller->sessions().size(), 2);
}

// An upload that fails once the audio is made offers "다시 시도", which uploads the same
// file again without making it anew; the server down for a moment while polling changes
// nothing: one upload, one job, the transcript.
TEST_F(CaptureControllerTest, AFailedUploadIsRetriedWithTheAudioAlreadyMade) {
    fillBuffer(true);
    int puts = 0;
    google.intercept = [&](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
        if (r.method == "PUT" && ++puts == 1)
            return FakeGoogle::googleError(503, "Backend Error", "backendError", "UNAVAILABLE");
        return std::nullopt;
    };
    workflow.setNextLife({Reply::running(), Reply::http(503, ""), Reply::http(502, ""), Reply::running(), Reply::done(twoSpeakers())});
    const qsizetype logBefore = DebugLog::shared().entries().size();
    runRewind(CaptureNotes{{"김철수"}, {}, std::nullopt, {}});
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    ASSERT_EQ(model().phase().kind, Kind::failed);
    ASSERT_TRUE(model().canRetry());
    EXPECT_TRUE(model().hasAudio());

    model().retry();
    ASSERT_TRUE(waitJob(finishedRuns.first()));
    EXPECT_EQ(model().phase().kind, Kind::ready) << model().phase().message.toStdString();
    EXPECT_EQ(google.requests("POST", "/upload/drive/v3/files").size(), 2); // the failed one and its retry
    EXPECT_EQ(workflow.transcribeBodies().size(), 1);
    int extracted = 0;
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = logBefore; i < entries.size(); ++i) extracted += entries[i].message.contains("구간 추출 완료");
    EXPECT_EQ(extracted, 1);
}

// In the session viewer the failed capture shows "다시 시도" from the moment it fails.
TEST_F(CaptureControllerTest, TheViewerOffersTheRetryOfAFailedUpload) {
    controller.reset();
    makeController(true);
    fillBuffer(true);
    google.intercept = [&](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
        if (r.method == "PUT") return FakeGoogle::googleError(503, "Backend Error", "backendError", "UNAVAILABLE");
        return std::nullopt;
    };
    runRewind();
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    QWidget* window = viewer(*controller).controller()->window();
    ASSERT_TRUE(viewer(*controller).sessionModel()->phase().is(SessionModel::Phase::failed));
    bool offered = false;
    for (const QPushButton* b : window->findChildren<QPushButton*>())
        offered |= b->text() == "다시 시도" && b->isVisibleTo(window);
    EXPECT_TRUE(offered);
}

// Audio that could not be made leaves no working folder behind and offers "다시 시도",
// which makes the folder and the audio anew.
TEST_F(CaptureControllerTest, AFailedCompositionLeavesNoFolderAndCanBeRetried) {
    workflow.setNextLife({Reply::done(twoSpeakers())});
    runRewind(); // nothing recorded
    ASSERT_TRUE(spinUntil([&] { return !finishedRuns.isEmpty(); }, 60000));
    ASSERT_EQ(model().phase().kind, Kind::failed);
    EXPECT_FALSE(QFileInfo::exists(model().sessionDirectory()));
    ASSERT_TRUE(model().canRetry());

    fillBuffer(true);
    model().retry();
    ASSERT_TRUE(spinUntil([&] { return finishedJobs.size() == 1; }, 60000));
    EXPECT_EQ(model().phase().kind, Kind::ready) << model().phase().message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(model().audioPath()));
    EXPECT_EQ(google.requests("POST", "/upload/drive/v3/files").size(), 1);
}

} // namespace
