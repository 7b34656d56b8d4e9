#include "tests/core/CaptureRoadTest.h"
#include "tests/support/FfmpegTestAudio.h"

using namespace vt;
using namespace vt::test;

namespace {

// The start's recovery of what earlier runs left.
class StartRecoveryTest : public CaptureRoadTest {};

// A rewind cut by a kill while its audio was made is made again at the next start from the
// stretches as they lay when the user chose them, whatever the wall clock did meanwhile: a
// step forward of four hours ages nothing out, a step back of 45 s moves nothing, a reboot
// after a step is the same; a record written before it kept its clock still reads and is
// made against the clock as it reads then.
class RecoveryAcrossAStepTest : public CaptureRoadTest {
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
        const auto decoded = test::ffmpegDecoder().decode(path);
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
        controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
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
        QObject::connect(&controller->recovery(), &StartRecovery::audioAgedOut, [&told](const QString& i, const QDateTime&, double lost, double chosen) { told.append({i, lost, chosen}); });
        await(controller->recovery().recoverPending());
        ASSERT_EQ(controller->sessions().size(), 1);
        ASSERT_TRUE(waitJob(id)) << model().phaseText().toStdString();
        EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
        EXPECT_TRUE(told.isEmpty());
        const QString audio = kept[0].audioURL.toLocalFile();
        EXPECT_NEAR(await(AudioDuration::of(test::ffmpegMedia(), audio)), 90, 0.05);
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
TEST_F(StartRecoveryTest, RecoveryResumesDiscardsAndSweeps) {
    const QString app = google.addFolder("vellumtape");
    const QString tmp = google.addFolder("tmp", {app});
    const QString sessions = store().sessionsDirectory();
    auto record = [&](const QString& id, PendingSession::Stage stage, std::optional<QString> drive,
                      std::optional<QString> job, bool audio) {
        PendingSession p = recordOf(id, 600, 300);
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

    await(controller->recovery().recoverPending());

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

// A rewind whose upload is cut short (a crash, SIGTERM or the menu's quit) is kept: its
// record, with the range window's choices, is on disk before the first byte goes to the
// Drive, and the next start uploads the same audio again and transcribes it as it was asked.
TEST_F(StartRecoveryTest, ACaptureCutShortDuringItsUploadIsUploadedAgainAtTheNextStart) {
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
    controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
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
    await(controller->recovery().recoverPending());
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
TEST_F(StartRecoveryTest, ARewindIsKeptFromTheMomentItIsAskedForAndMadeAgainAtTheNextStart) {
    fillBuffer(true);
    workflow.setNextLife({Reply::done(twoSpeakers())});
    PrepareModel::Outcome outcome;
    outcome.channels = {true, false};
    outcome.selections = {{now - 110, now - 70.5}, {now - 50, now - 10}};
    outcome.selection = {now - 110, now - 10};
    outcome.parameters.keyterms = QStringList{"예산"};
    outcome.parameters.languageCode = "ko";
    outcome.notes = CaptureNotes{{"김철수"}, {"예산"}, QString("주간 회의"), {{"김철수", "kim@quarnix.example"}}};
    controller->runs().run(PrepareModel::Source::drag({now - 120, now}), CaptureOrigin::rewind, outcome);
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
    const std::optional<double> made = test::ffmpegMedia().audioDuration(audio);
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
    await(controller->recovery().recoverPending());
    ASSERT_EQ(controller->sessions().size(), 1);
    EXPECT_EQ(model().notes(), outcome.notes);
    ASSERT_TRUE(waitJob(id));
    EXPECT_EQ(model().phase().kind, Kind::ready) << model().phaseText().toStdString();
    const std::optional<double> again = test::ffmpegMedia().audioDuration(audio);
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

// A capture made again at a start whose stretches aged out of the buffer meanwhile says so:
// all of it gone, in its window, which keeps it until it is closed; part of it gone, in a
// notice, and the rest is transcribed.
TEST_F(StartRecoveryTest, ACaptureMadeAgainSaysWhatAgedOutMeanwhile) {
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
        PendingSession p = recordOf(c.id, now - c.selections.first().lower, now - c.selections.last().upper);
        p.channels = {"mic"};
        p.origin = "rewind";
        p.selections = c.selections;
        QDir().mkpath(sessions + "/" + c.id);
        pending().save(p);
    }
    QList<std::tuple<QString, double, double>> told;
    QObject::connect(&controller->recovery(), &StartRecovery::audioAgedOut, [&told](const QString& id, const QDateTime&, double lost, double chosen) { told.append({id, lost, chosen}); });
    workflow.setNextLife({Reply::done(twoSpeakers())});
    await(controller->recovery().recoverPending());
    ASSERT_EQ(controller->sessions().size(), 2);
    const auto windowOf = [&](const QString& id) -> BasicSessionModel& {
        for (int i = 0; i < 2; ++i)
            if (model(i).sessionDirectory() == sessions + "/" + id) return model(i);
        return model(0);
    };
    BasicSessionModel& gone = windowOf("tmp-1");
    EXPECT_EQ(gone.phase().kind, Kind::failed);
    EXPECT_EQ(gone.phase().message, StartRecovery::agedOutText);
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
TEST_F(StartRecoveryTest, AStartNeverDeletesAudioItCannotAccountFor) {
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
    QList<StartRecovery::SetAsideCapture> setAside;
    qsizetype windowsWhenTold = -1;
    QObject::connect(&controller->recovery(), &StartRecovery::setAside, [&](const QList<StartRecovery::SetAsideCapture>& captures, const QString& folder) {
        told.append({int(captures.size()), folder});
        setAside = captures;
        windowsWhenTold = controller->sessions().size();
    });
    await(controller->recovery().recoverPending());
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
    QObject::connect(&controller->recovery(), &StartRecovery::setAside, [&told](const QList<StartRecovery::SetAsideCapture>& captures, const QString& folder) {
        told.append({int(captures.size()), folder});
    });
    await(controller->recovery().recoverPending());
    for (const Aside& a : aside) EXPECT_EQ(sha256(data + "/set-aside/" + a.id + "/capture.m4a"), a.audio);
    EXPECT_TRUE(told.isEmpty());
}

// A kill while a capture's audio is written leaves the export's hidden file beside it: the
// next start removes every such leftover of earlier runs (never one of a capture of its
// own, which may be writing it), and nothing else. A capture whose record cannot be read
// (a number no clock can say) is set aside without it, and the notice says plainly that
// no audio was kept.
TEST_F(StartRecoveryTest, AKillLeavesNoLitterAndTheSetAsideNoticeSaysWhatIsThere) {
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
    PendingSession readable = recordOf("tmp-20", 100, 10);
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
    ASSERT_FALSE(StartRecovery::unfinishedSaves()->begin(saving, TimeRange{now - 100, now - 10}).isEmpty());
    const QString savedHalf = test::writeFile(PartialAudioFile::make(saving), "half");
    // And one whose folder was swapped for a link after its note was written: told all the
    // same, and nothing is removed behind the link.
    const QString shared = QDir::cleanPath(data + "/../공유");
    ASSERT_TRUE(QDir().mkpath(shared));
    const QString linkedTarget = QFileInfo(shared).canonicalFilePath() + "/링크.m4a";
    ASSERT_FALSE(StartRecovery::unfinishedSaves()->begin(linkedTarget).isEmpty());
    const QString linkedHalf = QFileInfo(test::writeFile(PartialAudioFile::make(linkedTarget), "")).fileName();
    ASSERT_TRUE(QDir().rename(shared, shared + "-옮김"));
    ASSERT_TRUE(QFile::link(shared + "-옮김", shared));

    QList<StartRecovery::SetAsideCapture> told;
    QObject::connect(&controller->recovery(), &StartRecovery::setAside, [&told](const QList<StartRecovery::SetAsideCapture>& captures, const QString&) {
        told = captures;
    });
    QList<StartRecovery::UnsavedFile> unsaved;
    QObject::connect(&controller->recovery(), &StartRecovery::unsavedFiles, [&unsaved](const QList<StartRecovery::UnsavedFile>& files) { unsaved = files; });
    workflow.setNextLife({Reply::done(twoSpeakers())});
    await(controller->recovery().recoverPending());
    for (const QString& path : leftovers) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + "/set-aside/tmp-21/" + QFileInfo(leftovers[2]).fileName()));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_FALSE(QFileInfo::exists(saving));
    EXPECT_FALSE(QFileInfo::exists(savedHalf));
    EXPECT_TRUE(QFileInfo::exists(usersOwn));
    // The user is told which files were not saved, whether a stretch is in the buffer still,
    // and what was left behind a link.
    ASSERT_EQ(unsaved.size(), 2);
    std::sort(unsaved.begin(), unsaved.end(), [](const auto& a, const auto& b) { return a.target > b.target; });
    EXPECT_EQ(unsaved[0].target, QFileInfo(QFileInfo(saving).path()).canonicalFilePath() + "/회의.m4a");
    EXPECT_EQ(unsaved[0].buffered, (TimeRange{now - 100, now - 10}));
    EXPECT_FALSE(unsaved[0].leftBehind);
    EXPECT_EQ(unsaved[1], (StartRecovery::UnsavedFile{linkedTarget, std::nullopt, 0, linkedHalf}));
    EXPECT_TRUE(QFileInfo(shared).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(shared + "-옮김/" + linkedHalf));
    const QString unsavedText = StartRecovery::unsavedText(unsaved);
    EXPECT_TRUE(unsavedText.contains("아래 파일 2개는 저장되지 않았습니다")) << unsavedText.toStdString();
    EXPECT_TRUE(unsavedText.contains("회의.m4a")) << unsavedText.toStdString();
    EXPECT_EQ(unsavedText.contains("아직 버퍼에 남아 있습니다"), unsaved[0].agedOutSeconds == 0) << unsavedText.toStdString();
    EXPECT_TRUE(unsavedText.contains("링크로 바뀌었거나 옮겨져서, 저장하다 만 숨은 파일(" + linkedHalf + ")은 지우지 않았습니다"))
        << unsavedText.toStdString();

    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], (StartRecovery::SetAsideCapture{"tmp-21", data + "/set-aside/tmp-21", {"pending.json"}, false}));
    const QString text = StartRecovery::setAsideText(told, data + "/set-aside");
    EXPECT_TRUE(text.contains("기록(pending.json)")) << text.toStdString();
    EXPECT_TRUE(text.contains("녹음 오디오는 남아 있지 않습니다")) << text.toStdString();
    EXPECT_TRUE(text.contains("버퍼에 남아 있는 동안 \"회의록 범위 선택…\"에서 다시 골라")) << text.toStdString();
    EXPECT_FALSE(text.contains("녹음 파일")) << text.toStdString();
    // With a recording among what was kept, the notice names it.
    const QString withAudio = StartRecovery::setAsideText(
        {{"tmp-3", data + "/set-aside/tmp-3", {"capture.m4a", "pending.json"}, true}, told[0]}, data + "/set-aside");
    EXPECT_FALSE(withAudio.contains("녹음 오디오는 남아 있지 않습니다")) << withAudio.toStdString();
    EXPECT_TRUE(withAudio.contains("tmp-21: 기록(pending.json) — 녹음 오디오 없음")) << withAudio.toStdString();

    gate.release();
    ASSERT_TRUE(waitJob("tmp-20"));
    EXPECT_EQ(google.requests("POST", "/upload/drive/v3/files").size(), 2);
}

// A rewind's record is on disk from the moment it is asked for, with its stretches, and the
// audio it names is made after. One whose audio is not here and whose stretches do not read
// (an empty list, a bound no clock can say) or are not there at all cannot be made again
// and is no record of nothing to make: it is set aside and told, with its folder when it
// has one and alone when it has none, and opens no window. Records that lack stretches as
// picked files' and uploaded ones' do, once their audio is gone, are discarded as before.
TEST_F(StartRecoveryTest, ARecordWithNoAudioWhoseStretchesAreMissingOrDoNotReadIsSetAsideAndTold) {
    const QString app = google.addFolder("vellumtape");
    const QString tmp = google.addFolder("tmp", {app});
    const QString sessions = store().sessionsDirectory();
    const QString data = QFileInfo(sessions).path();
    const QJsonValue noKey = QJsonValue::Undefined;
    const struct {
        const char* what;
        QString id;
        QJsonValue stretches;
        bool folder = true;
        bool asWritten = false; // with everything else a rewind's record holds as it is asked for
        bool onDrive = false;   // uploaded and asked for: its audio was made
        std::optional<QStringList> setAside; // what its set-aside folder holds; nothing: discarded
    } cases[] = {
        {"an empty list", "tmp-30", QJsonArray{}, true, false, false, QStringList{"notes.txt", "pending.json"}},
        {"a bound no clock can say, no folder", "tmp-31", QJsonArray{QJsonArray{0, 1e300}}, false, false, false,
         QStringList{"pending.json"}},
        {"no key, as asked for", "tmp-32", noKey, true, true, false, QStringList{"pending.json"}},
        {"no key, no folder", "tmp-33", noKey, false, true, false, QStringList{"pending.json"}},
        {"no key, in an earlier build's form", "tmp-34", noKey, true, false, false, QStringList{"notes.txt", "pending.json"}},
        {"picked files whose audio is gone", "file-35", noKey, true, false, false, std::nullopt},
        {"a rewind uploaded whose folder went with its window", "tmp-36", noKey, false, true, true, std::nullopt},
    };
    QMap<QString, QString> uploads;
    for (const auto& c : cases) {
        const QString folder = sessions + "/" + c.id;
        PendingSession p = recordOf(c.id, 100, 10);
        if (c.asWritten) {
            p.channels = {"mic", "sys"};
            p.parameters = TranscriptionParameters::standard();
            p.origin = "rewind";
            p.selections = {{now - 100, now - 10}};
            p.selectionsClock = ChunkTimeline::Reading{now, std::nullopt};
        }
        if (c.onDrive) {
            uploads[c.id] = google.addFile("vellumtape-" + c.id + ".m4a", {tmp});
            p.driveFileId = uploads[c.id];
            p.jobId = "job-" + c.id;
            p.stage = PendingSession::Stage::transcribing;
        }
        QJsonObject o = QJsonDocument::fromJson(p.encode()).object();
        if (c.stretches.isUndefined()) o.remove("selections");
        else o.insert("selections", c.stretches);
        test::writeFile(pending().directory() + "/" + c.id + ".json", QJsonDocument(o).toJson(QJsonDocument::Compact));
        if (!c.folder) continue;
        QDir().mkpath(folder);
        if (!c.asWritten) test::writeFile(folder + "/notes.txt", "메모");
        // What a kill leaves while the audio is being made: the export's empty file.
        else test::writeFile(PartialAudioFile::beside(folder + "/capture.m4a"), "");
    }
    QList<StartRecovery::SetAsideCapture> told;
    QObject::connect(&controller->recovery(), &StartRecovery::setAside,
                     [&told](const QList<StartRecovery::SetAsideCapture>& captures, const QString&) { told = captures; });
    await(controller->recovery().recoverPending());

    EXPECT_TRUE(controller->sessions().isEmpty());
    EXPECT_TRUE(QDir(pending().directory()).entryList(QDir::Files).isEmpty()) << "none stays behind unseen";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto aside = std::find_if(told.begin(), told.end(), [&](const auto& t) { return t.id == c.id; });
        if (c.setAside) {
            ASSERT_NE(aside, told.end());
            EXPECT_EQ(*aside, (StartRecovery::SetAsideCapture{c.id, data + "/set-aside/" + c.id, *c.setAside, false}));
            EXPECT_FALSE(QFileInfo::exists(sessions + "/" + c.id));
        } else {
            EXPECT_EQ(aside, told.end());
            EXPECT_FALSE(QFileInfo::exists(data + "/set-aside/" + c.id));
            EXPECT_FALSE(QFileInfo::exists(sessions + "/" + c.id));
        }
        if (c.onDrive) {
            EXPECT_TRUE(google.files.value(uploads[c.id]).trashed);
        }
    }
    EXPECT_EQ(told.size(), 5);
    // The notice says that no audio was kept, and how to choose the stretch again.
    const QString text = StartRecovery::setAsideText(told, data + "/set-aside");
    EXPECT_TRUE(text.contains("녹음 5개의 기록을 읽을 수 없어 지우지 않고")) << text.toStdString();
    EXPECT_TRUE(text.contains("tmp-32: 기록(pending.json) — 녹음 오디오 없음")) << text.toStdString();
    EXPECT_TRUE(text.contains("녹음 오디오는 남아 있지 않습니다")) << text.toStdString();
}

// A record folder that is a link leads out of the data folder: a start moves nothing out
// of it and, since any capture may have its record there, sweeps no working folder; a
// folder set aside for its own reasons goes without a record.
TEST_F(StartRecoveryTest, AStartTouchesNothingThroughARecordFolderThatIsALink) {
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

    await(controller->recovery().recoverPending());
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files, QDir::Name), QStringList({"tmp-3.json", "tmp-4.json"}));
    EXPECT_EQ(sha256(sessions + "/tmp-3/capture.m4a"), audio);
    EXPECT_TRUE(QFileInfo::exists(data + "/set-aside/tmp-4/capture.m4a"));
    EXPECT_FALSE(QFileInfo::exists(data + "/set-aside/tmp-4/pending.json"));
    EXPECT_FALSE(QFileInfo::exists(data + "/set-aside/tmp-3"));
    EXPECT_TRUE(QFileInfo(pending().directory()).isSymLink());
    EXPECT_TRUE(google.requests("POST", "/upload/drive/v3/files").isEmpty());
}

// The working folders that nothing holds any more go at start: the audio of an upload cut
// short, a picked file's folder, a link (removed itself, its target untouched). Folders of
// records, of kept transcripts and of other names stay.
TEST_F(StartRecoveryTest, StartSweepsWorkingFoldersNothingHolds) {
    const QString sessions = store().sessionsDirectory();
    writeAac(sessions + "/file-1/capture.m4a", 2, 0.3);
    writeAac(sessions + "/tmp-2/capture.m4a", 2, 0.3);
    QTemporaryDir outside;
    test::writeFile(outside.path() + "/mine.txt", "x");
    ASSERT_TRUE(QFile::link(outside.path(), sessions + "/file-3"));
    QDir().mkpath(sessions + "/notes");
    PendingSession held = recordOf("file-4", 0, 0);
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

    await(controller->recovery().recoverPending());
    EXPECT_FALSE(QFileInfo::exists(sessions + "/file-1"));
    EXPECT_FALSE(QFileInfo::exists(sessions + "/tmp-2"));
    EXPECT_FALSE(QFileInfo(sessions + "/file-3").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + "/mine.txt"));
    EXPECT_TRUE(QFileInfo::exists(sessions + "/notes"));
    EXPECT_TRUE(QFileInfo::exists(sessions + "/file-4/capture.m4a"));
    EXPECT_TRUE(QFileInfo::exists(sessions + "/file-5/transcript.json"));
    EXPECT_EQ(controller->sessions().size(), 2);
}

} // namespace
