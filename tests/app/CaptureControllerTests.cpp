#include "tests/app/CaptureRoadTest.h"
#include "tests/app/doubles/SessionCloseAnswers.h"

using namespace vt;
using namespace vt::test;

namespace {

// The capture controller: the whole road of a rewind through its parts.
class CaptureControllerTest : public CaptureRoadTest {};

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

    controller->rangeWindow().beginCapture(120);
    auto* prepare = dynamic_cast<PlainPrepareWindow*>(controller->prepare());
    ASSERT_TRUE(prepare);
    EXPECT_TRUE(prepare->request().source.isDrag());
    EXPECT_EQ(prepare->request().source.range, (TimeRange{now - 120, now}));
    // The strip reaches 30 minutes before the rewound span (the buffer holds less).
    EXPECT_EQ(prepare->request().bounds, (TimeRange{now - 120 - 1800, now}));
    // A second rewind only brings the open window forward.
    controller->rangeWindow().beginCapture(300);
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
}

// The range selection window and the session viewer carry a rewind from the chosen
// stretch to the transcript, and closing the viewer deletes the working folder.
TEST_F(CaptureControllerTest, ApplicationWindowsCarryARewindToItsTranscript) {
    controller.reset();
    makeController(true);
    fillBuffer(true);
    workflow.setNextLife({Reply::running(), Reply::done(twoSpeakers())});

    controller->rangeWindow().beginCapture(120);
    auto* range = dynamic_cast<PrepareWindowAdapter*>(controller->prepare());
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

    vt::test::SessionCloseAnswers answers;
    session->controller()->setCloseQuestions(&answers);
    session->controller()->window()->close();
    EXPECT_FALSE(QFileInfo::exists(model->sessionDirectory()));
    EXPECT_TRUE(spinUntil([&] { return controller->sessions().isEmpty(); }));
}

} // namespace
