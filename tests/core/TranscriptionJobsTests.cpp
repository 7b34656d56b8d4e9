#include "tests/core/CaptureRoadTest.h"

using namespace vt;
using namespace vt::test;

namespace {

// The transcription jobs: request, poll, release and the retry of a failed job.
class TranscriptionJobsTest : public CaptureRoadTest {};

// A keyword rejection reclaims the file and arms a retry with the keyterms that may be
// sent; nothing retries until the user asks, and the retry uploads anew.
TEST_F(TranscriptionJobsTest, KeywordRejectionArmsARetryWithTheEligibleKeyterms) {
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
        controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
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

// A poll that ends without an answer from the server leaves a job the server may still
// hold: it is asked to forget it; a job the server reported failed is not.
TEST_F(TranscriptionJobsTest, APollThatLostTheServerStillReleasesTheJob) {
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
        controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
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
