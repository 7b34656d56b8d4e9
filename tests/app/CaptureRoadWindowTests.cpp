#include "tests/app/CaptureRoadTest.h"
#include "tests/app/doubles/SessionCloseAnswers.h"

using namespace vt;
using namespace vt::test;

namespace {

// The capture road's parts with the application's own windows: the session viewer and
// the upload's file dialog.
class CaptureRunTest : public CaptureRoadTest {};
class StartRecoveryTest : public CaptureRoadTest {};
class TranscriptionJobsTest : public CaptureRoadTest {};
class PrepareWindowPresenterTest : public CaptureRoadTest {};

// In the session viewer the failed capture shows "다시 시도" from the moment it fails.
TEST_F(CaptureRunTest, TheViewerOffersTheRetryOfAFailedUpload) {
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

// A finished transcript outlives the process (a quit, SIGTERM or kill -9 says nothing to
// the window): the next start opens it again with its names, deleted lines and chips and
// asks the server nothing. Closing that window asks as before and removes it for good.
TEST_F(StartRecoveryTest, AFinishedTranscriptOpensAgainAtTheNextStartUntilItIsClosed) {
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
    await(controller->recovery().recoverPending());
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
    await(controller->recovery().recoverPending());
    ASSERT_EQ(controller->sessions().size(), 1);

    vt::test::SessionCloseAnswers answers;
    viewer(*controller).controller()->setCloseQuestions(&answers);
    viewer(*controller).controller()->window()->close();
    EXPECT_EQ(answers.messages(), QStringList{"회의록을 버릴까요?"});
    EXPECT_FALSE(QFileInfo::exists(folder));
    controller.reset();
    makeController(true);
    await(controller->recovery().recoverPending());
    EXPECT_TRUE(controller->sessions().isEmpty());
}

// A job whose transcript had arrived but whose tidying the end of the process cut short:
// the kept transcript opens, the Drive file is kept under its name and the record goes,
// with no new poll. A capture still transcribing comes back with the notes it started with.
TEST_F(StartRecoveryTest, RecoveryFinishesAJobCutShortAndBringsBackTheNotes) {
    controller.reset();
    makeController(true);
    const QString app = google.addFolder("vellumtape");
    const QString tmp = google.addFolder("tmp", {app});
    const QString sessions = store().sessionsDirectory();
    auto record = [&](const QString& id, const QString& file, const QString& job) {
        PendingSession p = recordOf(id, 600, 300);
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

    await(controller->recovery().recoverPending());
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

// "다시 시도" in the session viewer runs the model's retry handler in place; the retry arms
// a new handler while the old one still runs, and the job goes through.
TEST_F(TranscriptionJobsTest, ApplicationWindowsRetryAFailedJob) {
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
    controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    auto* session = dynamic_cast<SessionWindowAdapter*>(controller->sessions().first().get());
    ASSERT_TRUE(session && session->sessionModel());
    SessionModel* model = session->sessionModel();
    const QString id = QFileInfo(model->sessionDirectory()).fileName();
    ASSERT_TRUE(waitJob(id));
    ASSERT_TRUE(model->phase().is(SessionModel::Phase::failed));
    ASSERT_TRUE(model->retryOffered);

    workflow.transcribeHook = nullptr;
    workflow.setNextLife({Reply::done(twoSpeakers())});
    finishedJobs.clear();
    model->retry();
    ASSERT_TRUE(waitJob(id));
    EXPECT_TRUE(model->phase().is(SessionModel::Phase::ready)) << model->phase().message.toStdString();
    EXPECT_EQ(model->utterances().size(), 2);
}

// The upload's file dialog opens in the folder of the last upload, else (no music folder
// here) in the home folder; asked again while it is open (the hot key pressed twice), no
// second dialog opens.
TEST_F(PrepareWindowPresenterTest, TheUploadDialogOpensOnceWhereTheLastUploadWas) {
    const QString folder = home->root() + "/녹음들";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& last : {folder, QString()}) {
        Preferences::shared().set(QString::fromLatin1(uploadFolderKey), last);
        QStringList opened;
        int dialogs = 0;
        QTimer::singleShot(0, [&] {
            pickAudioFilesToUpload(controller->rangeWindow());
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
        pickAudioFilesToUpload(controller->rangeWindow());
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(opened, QStringList{last.isEmpty() ? QDir::homePath() : folder});
    }
}

} // namespace
