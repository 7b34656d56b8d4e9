#include "tests/core/CaptureRoadTest.h"
#include "tests/support/FfmpegTestAudio.h"

using namespace vt;
using namespace vt::test;

namespace {

// The capture run: working folder, audio, silence test, upload and the hand-over to the job.
class CaptureRunTest : public CaptureRoadTest {};

// Audio that is silent throughout never reaches the Drive and leaves no record.
TEST_F(CaptureRunTest, SilentCaptureStopsBeforeTheDrive) {
    fillBuffer(false);
    controller->rangeWindow().beginCapture(120);
    dynamic_cast<HeadlessPrepareWindow*>(controller->prepare())->begin();
    const QString id = "tmp-" + QString::number(qint64(now * 1000));
    ASSERT_TRUE(spinUntil([&] { return finishedRuns.contains(id); }, 60000));
    EXPECT_EQ(model().phase(), SessionJobPhase::failed(CaptureRun::silenceText));
    EXPECT_FALSE(model().canRetry());
    EXPECT_TRUE(model().hasAudio());
    EXPECT_TRUE(google.server().requests().isEmpty());
    EXPECT_TRUE(pending().all().isEmpty());
    EXPECT_TRUE(finishedJobs.isEmpty());
}

// Two captures whose spans end in the same millisecond get their own folders, and the
// busy hook hears one start and one end while both prepare.
TEST_F(CaptureRunTest, SameEndCapturesGetTheirOwnIdsAndOneBusySpell) {
    fillBuffer(true);
    PrepareModel::Outcome outcome;
    outcome.channels = {true, true};
    outcome.selection = {now - 90, now - 30};
    controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
    controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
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
TEST_F(CaptureRunTest, ClosingWhilePreparingCancelsAndKeepsTheManualRecording) {
    const ManualSession session = coordinator->manualStore().create(now - 130);
    writeAac(session.micDirectory() + "/" + ArchiveName::fileName(now - 130, ArchiveName::currentOffset(now - 130)), 20, 0.3);
    gate.hold();
    await(controller->runs().presentManualResult(session, CaptureNotes{{"김민지"}, {}, std::nullopt, {}}));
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
TEST_F(CaptureRunTest, ManualRecordingIsTranscribedAndRetired) {
    const ManualSession session = coordinator->manualStore().create(now - 130);
    writeAac(session.micDirectory() + "/" + ArchiveName::fileName(now - 130, ArchiveName::currentOffset(now - 130)), 20, 0.3);
    workflow.setNextLife({Reply::done(twoSpeakers())});
    await(controller->runs().presentManualResult(session, CaptureNotes{{"김민지"}, {"예산"}, QString("주간 회의"), {}}));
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
    await(controller->runs().presentManualResult(empty, {}));
    EXPECT_FALSE(QFileInfo::exists(empty.directory));
    EXPECT_EQ(alerts, QStringList{"녹음된 것이 없습니다. 너무 짧게 끝났거나 파일을 쓰지 못했습니다."});
    EXPECT_EQ(controller->sessions().size(), 1);
}

// The wall clock is set back 45 s during a manual recording's first minute, so its
// second chunk is named inside the first. The recording is sent whole and in order, with
// when it was recorded as the clock tells it now. (The recording's boot is not this one:
// its own chunks after the step, which agree, tell its clock.)
TEST_F(CaptureRunTest, AManualRecordingAcrossAClockStepIsSentWholeAndInOrder) {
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
    await(controller->runs().presentManualResult(session, {}));
    const QString id = "file-" + QString::number(qint64(now * 1000));
    ASSERT_TRUE(waitJob(id));
    const QString capture = store().sessionsDirectory() + "/" + id + "/capture.m4a";
    EXPECT_NEAR(await(AudioDuration::of(test::ffmpegMedia(), capture)), 140, 0.05);
    const auto date = [](double t) { return TranscriptionClient::formatDate(QDateTime::fromMSecsSinceEpoch(qint64(t * 1000))); };
    EXPECT_EQ(workflow.transcribeBodies()[0]["capture_start"].toString(), date(now - 175));
    EXPECT_EQ(workflow.transcribeBodies()[0]["capture_end"].toString(), date(now - 35));
}

// The sharing of an uploaded manual recording fails: the recording stays to be offered
// again, and neither a record to resume nor the uploaded file is left (the next start
// would otherwise transcribe it twice).
TEST_F(CaptureRunTest, AManualRecordingWhoseSharingFailsIsOfferedAgainAndNothingElse) {
    const ManualSession session = coordinator->manualStore().create(now - 130);
    writeAac(session.micDirectory() + "/" + ArchiveName::fileName(now - 130, ArchiveName::currentOffset(now - 130)), 20, 0.3);
    google.intercept = [](const FakeGoogle::Request& r) -> std::optional<FakeGoogle::Response> {
        if (r.method == "POST" && r.path.endsWith("/permissions"))
            return FakeGoogle::googleError(403, "The user does not have sufficient permissions", "forbidden", "PERMISSION_DENIED");
        return std::nullopt;
    };
    await(controller->runs().presentManualResult(session, CaptureNotes{{"김민지"}, {}, std::nullopt, {}}));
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
TEST_F(CaptureRunTest, OnePickedFileIsCopiedOnlyWhenItIsAacInMp4) {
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
        controller->rangeWindow().openExistingFiles({QUrl::fromLocalFile(picked)});
        ASSERT_TRUE(spinUntil([&] { return controller->prepare() != nullptr; }));
        auto* prepare = dynamic_cast<HeadlessPrepareWindow*>(controller->prepare());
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
        EXPECT_TRUE(test::ffmpegMedia().isAacInMp4(capture));
    }
}

// Closing the window while the audio is still being made discards the capture at once: a
// kill before the run has noticed leaves nothing to be made again at the next start.
TEST_F(CaptureRunTest, ClosingWhileTheAudioIsMadeForgetsTheCaptureAtOnce) {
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
TEST_F(CaptureRunTest, TheEndOfTheProcessStopsTheAudioBeingMadeAndKeepsTheCapture) {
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

// A window closed while the upload runs: the file that still reached the Drive is
// trashed and no record is left; nothing is transcribed.
TEST_F(CaptureRunTest, ClosingDuringTheUploadReclaimsTheNewFile) {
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
    controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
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

// An upload that fails once the audio is made offers "다시 시도", which uploads the same
// file again without making it anew; the server down for a moment while polling changes
// nothing: one upload, one job, the transcript.
TEST_F(CaptureRunTest, AFailedUploadIsRetriedWithTheAudioAlreadyMade) {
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

// Audio that could not be made leaves no working folder behind and offers "다시 시도",
// which makes the folder and the audio anew.
TEST_F(CaptureRunTest, AFailedCompositionLeavesNoFolderAndCanBeRetried) {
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
