/*
 * Drives a RecordingCoordinator through a fake capture backend and in-memory audio files, and
 * checks what comes out: reported states, log lines, opened recorders and finished chunks. A test
 * builds the coordinator with make(), starts it, pushes buffers in with feed(), and closes the
 * open chunks before counting them. Control work runs on the audio-control queue and signals may
 * wait for the event loop, so results are polled, or the queue is drained and events are processed
 * before a check. The fake backend must be arranged before the step that is to meet it, because
 * the coordinator opens streams on other threads.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Recorder/AudioControl.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Recorder/UserPauseLatch.h"
#include "tests/fakes/FakeCaptureBackend.h"
#include "tests/fakes/MemoryAudioFiles.h"
#include "tests/fakes/QuickCoordinator.h"
#include "tests/support/Await.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace vt;
using vt::test::FakeCaptureBackend;
using vt::test::LogWatch;
using vt::test::MemoryAudioFiles;
using vt::test::spinUntil;
using Endpoint = CaptureBackend::Endpoint;
using State = RecordingCoordinator::State;

namespace {

// Holds the parts that tests reach into while the coordinator works with them. The backend is
// shared with the coordinator, while prefs and files are lent to it and must outlive it. A test
// that swaps the backend has to call make() afterwards, since the options take the backend current
// at that moment.
struct CoordinatorTest : vt::test::HomeTest {
    Preferences prefs; // the test home's, handed in
    std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
    MemoryAudioFiles files;
    std::unique_ptr<RecordingCoordinator> coordinator;
    QList<State> states;
    std::mutex levelMutex;
    QList<float> levels;

    // Stalls are only watched closely where a test asks for it.
    void make(qint64 stallTimeoutMs = 60000) {
        // Options are filled in completely before the coordinator is built from them. With the
        // default of 60000 ms a test may leave the streams silent for a while without a stall
        // entering its states.
        RecordingCoordinator::Options o = vt::test::quickCoordinatorOptions(backend, files);
        o.preferences = &prefs;
        o.timing.stallTimeoutMs = stallTimeoutMs;
        o.timing.stallCheckMs = 20;
        coordinator = std::make_unique<RecordingCoordinator>(o);
        // The coordinator is the context object, so the slot runs on the coordinator's own thread
        // and the states list needs no lock. A state reported from another thread is only appended
        // once events are processed.
        QObject::connect(coordinator.get(), &RecordingCoordinator::stateChanged, coordinator.get(),
                         [this](const State& s) { states.append(s); });
        // A direct connection runs the slot on whichever thread emits the level, so levels is
        // guarded by levelMutex, unlike states.
        QObject::connect(
            coordinator.get(), &RecordingCoordinator::micLevelChanged, coordinator.get(),
            [this](float l) {
                std::lock_guard lock(levelMutex);
                levels.append(l);
            },
            Qt::DirectConnection);
    }
    // Members are destroyed in reverse order, which would take levels, levelMutex and states away
    // before the coordinator whose signals write to them. Resetting it here ends the signals
    // first.
    void TearDown() override { coordinator.reset(); }

    // Looks at the current state, not at the history. A state that lasts only briefly can pass
    // between two polls; tests that must not miss one search the states list.
    bool waitFor(const State& s) {
        return spinUntil([&] { return coordinator->state() == s; });
    }
    // Lets the audio-control queue finish what was queued so far.
    static void drainControl() { AudioControl::queue().sync([] {}); }
    // Each buffer is 4800 frames, 100 ms at 48 kHz. The two streams carry different sample values,
    // 0.5 and 0.25, so a chunk's content tells which stream it came from.
    void feed(int buffers = 3) {
        for (int i = 0; i < buffers; ++i) {
            backend->deliver(Endpoint::microphone, 4800, 0.5f);
            backend->deliver(Endpoint::systemOutput, 4800, 0.25f);
        }
    }
    // A chunk that is still open would otherwise stay unfinished, so tests call this before they
    // count or measure files at the end of a run.
    void closeAll() {
        coordinator->micRouter().closeChunks();
        coordinator->sysRouter().closeChunks();
    }
    // Gives a piece of a path, for example /buffer/mic/chunk-, which picks one stream's buffer
    // chunks out of all written files without naming the home directory.
    QString bufferPart(const QString& stream) const { return QStringLiteral("/buffer/") + stream + QStringLiteral("/chunk-"); }
};

} // namespace

TEST_F(CoordinatorTest, RecordsBothStreamsIntoTheBufferAndBreaksChunksAtPauseAndResume) {
    LogWatch log;
    make();
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    EXPECT_TRUE(coordinator->isMicRunning());
    EXPECT_TRUE(coordinator->isSystemRunning());
    // The left side of the log line shows that a new coordinator begins in the paused state,
    // before anything has started.
    EXPECT_EQ(log.count(QStringLiteral("녹음 상태: 일시정지 → 녹음 중")), 1);
    EXPECT_TRUE(QFileInfo::exists(home->appSupport() + QStringLiteral("/buffer/.nomedia")) ||
                QDir(home->appSupport() + QStringLiteral("/buffer")).exists());

    feed();
    coordinator->pause();
    // The line names both the old and the new state, so this pause can be told from the repeated
    // one further down, whose left side reads paused as well.
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("녹음 상태: 녹음 중 → 일시정지")) == 1; }));
    EXPECT_FALSE(coordinator->isMicRunning()) << "without a manual recording a pause stops the recorders";
    for (const QString& stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
        const auto chunks = files.files(bufferPart(stream));
        ASSERT_EQ(chunks.size(), 1u) << stream.toStdString();
        EXPECT_TRUE(chunks[0].finished);
        // 3 * 4800 = 14400 samples are 14.06 AAC frames of 1024, so the chunk is filled up to 15
        // frames, 15360 samples, the last 960 of them padding.
        EXPECT_EQ(chunks[0].samples.size(), 15u * 1024u) << "three buffers, filled up to a whole AAC frame";
        EXPECT_FLOAT_EQ(chunks[0].samples[0], stream == QLatin1String("mic") ? 0.5f : 0.25f)
            << "each stream's audio lands in its own folder";
    }
    {
        std::lock_guard lock(levelMutex);
        ASSERT_FALSE(levels.isEmpty());
        EXPECT_EQ(levels.last(), 0.0f) << "a pause resets the level icon";
    }

    coordinator->pause();
    ASSERT_TRUE(spinUntil([&] { return log.count(QStringLiteral("녹음 상태: 일시정지 → 일시정지")) == 1; }))
        << "a pause while paused is logged and reported again";

    coordinator->resume();
    ASSERT_TRUE(waitFor(State::recording()));
    // One buffer is enough to open a chunk after the resume. Each stream then has two: the one
    // finished by the pause and this one.
    feed(1);
    // The system stream converts on a queue of its own: its new chunk opens once that has run.
    ASSERT_TRUE(spinUntil([&] { return files.files(bufferPart(QStringLiteral("sys"))).size() == 2u; }))
        << "the system audio after the resume reached no new chunk";
    closeAll();
    EXPECT_EQ(files.files(bufferPart(QStringLiteral("mic"))).size(), 2u);
    EXPECT_EQ(files.files(bufferPart(QStringLiteral("sys"))).size(), 2u);
}

TEST_F(CoordinatorTest, ResumeWhileRecordingReplacesTheRingWritersWithoutRestartingTheRecorders) {
    make();
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    feed(1);
    const int statesBefore = int(states.size());
    coordinator->resume();
    // The resume runs on the control queue and its signals may be queued to this thread. Without
    // both the drain and the event processing, the count below would match simply because nothing
    // had happened yet.
    drainControl();
    QCoreApplication::processEvents();
    EXPECT_EQ(states.size(), statesBefore) << "publishing an unchanged state reports nothing";
    feed(1);
    closeAll();
    EXPECT_EQ(files.files(bufferPart(QStringLiteral("mic"))).size(), 2u) << "the open chunk was closed early";
    // The one open is the start's. The resume gives the stream a new chunk, hence two files, while
    // the capture stream itself stays open.
    EXPECT_EQ(backend->openCount(Endpoint::microphone), 1);
}

// The status item and the manual-recording window both follow the level; any number of
// listeners hear the recorder's events, none taking them from another.
TEST_F(CoordinatorTest, EveryListenerHearsTheLevelAndTheClosedChunks) {
    make();
    // The context object ties the slots to the test's thread and drops the connections when the
    // listener goes out of scope, which happens before TearDown ends the coordinator.
    struct Listener {
        QObject context;
        std::mutex mutex;
        QList<float> levels;
        QStringList closed;
    };
    Listener first, second;
    for (Listener* l : {&first, &second}) {
        QObject::connect(coordinator.get(), &RecordingCoordinator::micLevelChanged, &l->context, [l](float level) {
            std::lock_guard lock(l->mutex);
            l->levels.append(level);
        });
        QObject::connect(coordinator.get(), &RecordingCoordinator::chunkClosed, &l->context,
                         [l](const ChunkFile&, const QString& stream) {
                             std::lock_guard lock(l->mutex);
                             l->closed.append(stream);
                         });
    }
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    feed(2);
    closeAll();
    for (Listener* l : {&first, &second}) {
        // Waits for exact counts, so an event that reached only one listener shows up as a timeout
        // for the other. The inner lock is released before the outer one is taken, as std::mutex
        // can't be locked twice by one thread.
        ASSERT_TRUE(spinUntil([&] {
            std::lock_guard lock(l->mutex);
            return l->levels.size() == 2 && l->closed.size() == 2;
        })) << (l == &first ? "first" : "second");
        std::lock_guard lock(l->mutex);
        // Two buffers were fed to each stream, yet there are two levels and both are 0.5: the
        // system audio's 0.25 adds nothing to the microphone level.
        EXPECT_EQ(l->levels, QList<float>({0.5f, 0.5f}));
        // The streams close their chunks independently, so the order of the two names isn't fixed
        // and is sorted away.
        l->closed.sort();
        EXPECT_EQ(l->closed, QStringList({QStringLiteral("mic"), QStringLiteral("sys")}));
    }
}

TEST_F(CoordinatorTest, StartOutcomesFollowModeLatchAccessAndFailures) {
    // One start under one set of conditions. arrange prepares the fresh backend, and micRuns tells
    // whether the microphone is expected to run once the outcome has settled.
    struct Case {
        const char* name;
        std::function<void(FakeCaptureBackend&)> arrange;
        bool manualOnly;
        bool latch;
        std::optional<State> expected; // none: the state is left alone
        bool micRuns;
    };
    const QList<Case> cases{
        {"manual-only mode", [](FakeCaptureBackend&) {}, true, false, std::nullopt, false},
        {"user pause", [](FakeCaptureBackend&) {}, false, true, State::paused(), false},
        {"access refused",
         [](FakeCaptureBackend& b) {
             std::lock_guard lock(b.mutex);
             b.access = false;
         },
         false, false, State::error(QStringLiteral("마이크 권한이 거부되었습니다")), false},
        {"no microphone", [](FakeCaptureBackend& b) { b.setUnusable(QStringLiteral("기본 입력 장치가 없습니다")); },
         false, false, State::error(QStringLiteral("마이크 시작 실패: 기본 입력 장치가 없습니다")), false},
        // A lost server is named alone: it is no fault of the microphone.
        {"no sound server", [](FakeCaptureBackend& b) { b.setUnusable(RecorderError::soundServerUnreachable()); },
         false, false, State::error(QStringLiteral("소리 서버에 연결할 수 없습니다")), false},
        {"no system audio",
         [](FakeCaptureBackend& b) {
             // The one case that ends in an error with the microphone running: a failure of the
             // system audio is reported but doesn't take the microphone down.
             b.configure(Endpoint::systemOutput,
                         {CaptureFormat{48000, 2}, RecorderError(2, QStringLiteral("기본 출력 장치 조회 실패 (OSStatus 2)")), {}});
         },
         false, false, State::error(QStringLiteral("시스템 오디오 시작 실패: 기본 출력 장치 조회 실패 (OSStatus 2)")), true},
    };
    for (const auto& c : cases) {
        backend = std::make_shared<FakeCaptureBackend>();
        c.arrange(*backend);
        // Both settings are written in each round, also when they are off, because the preferences
        // are shared by all rounds and an earlier case's mode or latch would carry over.
        RecordingModeSettings::setMode(c.manualOnly ? RecordingMode::manualOnly : RecordingMode::always, prefs);
        UserPauseLatch::setPaused(c.latch, prefs);
        make();
        coordinator->start();
        drainControl();
        if (c.expected) {
            // A failed start retries on a short backoff here, so the state may already have
            // moved on (to the retry's own failure): look for it among the reported states.
            ASSERT_TRUE(spinUntil([&] { return states.contains(*c.expected); }))
                << c.name << ": " << coordinator->state().displayName().toStdString();
        } else {
            // Delivers state signals still waiting for this thread; without it an unwanted state
            // could go unnoticed and the empty list would prove nothing.
            QCoreApplication::processEvents();
            EXPECT_TRUE(states.isEmpty()) << c.name;
        }
        drainControl();
        EXPECT_EQ(coordinator->isMicRunning(), c.micRuns) << c.name;
        // The coordinator goes before the list is cleared, so no late signal of this round can
        // land among the next round's states.
        coordinator.reset();
        states.clear();
    }
}

TEST_F(CoordinatorTest, RestartsStallsAndWriteFailuresMoveTheStateAndBack) {
    // One second without audio counts as a stall here, looked for every 20 ms. That is short
    // enough to provoke one, and long enough for the polling below to keep the streams alive.
    make(1000);
    // Audio keeps flowing while waiting, so no stall comes in between.
    auto feeding = [&](const State& s) {
        return spinUntil([&] {
            feed(1);
            return coordinator->state() == s;
        });
    };
    coordinator->start();
    ASSERT_TRUE(feeding(State::recording()));

    // A rebuild of the system stream that fails, then succeeds.
    backend->configure(Endpoint::systemOutput,
                       {CaptureFormat{48000, 2}, RecorderError(6, QStringLiteral("기본 출력 장치 조회 실패 (OSStatus 6)")), {}});
    // The failing format is configured before the change is announced, because the announcement is
    // what sets off the rebuild that has to meet it.
    backend->change(Endpoint::systemOutput, CaptureChange::defaultDeviceChanged);
    ASSERT_TRUE(feeding(State::error(QStringLiteral("시스템 오디오 재시작 실패: 기본 출력 장치 조회 실패 (OSStatus 6)"))));
    // Nothing is announced this time. The stream has to come back through the coordinator's own
    // retry, which now finds a usable device.
    backend->configure(Endpoint::systemOutput, {});
    ASSERT_TRUE(feeding(State::recording()));

    // Nothing flows: a stall (of either stream), then audio again.
    ASSERT_TRUE(spinUntil([&] {
        return coordinator->state().isError() && coordinator->state().errorText().endsWith(QStringLiteral("입력이 멈췄습니다"));
    }));
    ASSERT_TRUE(spinUntil([&] {
        feed(1);
        return coordinator->state() == State::recording();
    }));

    // The disk refuses a chunk while recording (told at once, with the free space), then
    // takes them again.
    files.failOpens = true;
    // The refusal is met only when a writer wants a new file, so audio has to keep coming until
    // then. The text is compared up to the free space, whose figure differs from machine to
    // machine.
    ASSERT_TRUE(spinUntil([&] {
        feed(1);
        return coordinator->state().isError() &&
               coordinator->state().errorText().startsWith(QStringLiteral("녹음 파일을 쓸 수 없습니다: 오디오 파일을 만들 수 없습니다 (남은 공간 "));
    }));
    files.failOpens = false;
    ASSERT_TRUE(spinUntil([&] {
        feed(1);
        return coordinator->state() == State::recording();
    }));
}

// The sound server goes away and both streams retry: the state names the microphone's
// failure for as long as it lasts (never flipping between the two texts on every retry),
// then the system audio's while that still fails, and reads "recording" only when both run.
TEST_F(CoordinatorTest, TheStateShowsTheStreamStillFailingUntilBothRun) {
    make();
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    const RecorderError down(6, QStringLiteral("서버 없음"));
    backend->configure(Endpoint::microphone, {CaptureFormat{48000, 1}, down, {}});
    backend->configure(Endpoint::systemOutput, {CaptureFormat{48000, 2}, down, {}});
    const State micDown = State::error(QStringLiteral("마이크 재시작 실패: 서버 없음"));
    const State sysDown = State::error(QStringLiteral("시스템 오디오 재시작 실패: 서버 없음"));
    // Failed attempts count as opens too, which makes the counter a way to see retries go by.
    // These are the values before the failure.
    const int micOpens = backend->openCount(Endpoint::microphone);
    const int sysOpens = backend->openCount(Endpoint::systemOutput);
    // Drops the states of the start, so the positions looked up below belong to the outage alone.
    states.clear();
    // System audio fails first, so its text may be reported before the microphone's. That is
    // allowed; the check below begins at the first microphone failure.
    backend->change(Endpoint::systemOutput, CaptureChange::defaultDeviceChanged);
    backend->change(Endpoint::microphone, CaptureChange::defaultDeviceChanged);
    // Several retries of each stream.
    ASSERT_TRUE(spinUntil([&] {
        return backend->openCount(Endpoint::microphone) >= micOpens + 3 &&
               backend->openCount(Endpoint::systemOutput) >= sysOpens + 3;
    }));
    drainControl();
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitFor(micDown));
    const qsizetype firstMic = states.indexOf(micDown);
    // Guards the use of the index: for a missing entry indexOf gives -1, and the part of the list
    // taken from there would not begin at the microphone's failure.
    ASSERT_GE(firstMic, 0);
    EXPECT_FALSE(states.mid(firstMic).contains(sysDown)) << "the texts alternated";

    // The microphone comes back first: system audio still fails, and the state says so.
    backend->configure(Endpoint::microphone, {});
    ASSERT_TRUE(waitFor(sysDown));
    const int sysNow = backend->openCount(Endpoint::systemOutput);
    // Two more failed opens of the system stream while the microphone runs: enough for a wrong
    // "recording" to be reported between retries if the state followed the microphone alone.
    ASSERT_TRUE(spinUntil([&] { return backend->openCount(Endpoint::systemOutput) >= sysNow + 2; }));
    drainControl();
    QCoreApplication::processEvents();
    EXPECT_EQ(coordinator->state(), sysDown);
    EXPECT_FALSE(states.mid(states.indexOf(sysDown)).contains(State::recording()));

    backend->configure(Endpoint::systemOutput, {});
    ASSERT_TRUE(waitFor(State::recording()));
}

// A microphone that only came back through its own retry brings system audio up with it.
TEST_F(CoordinatorTest, SystemAudioStartsOnceAMicrophoneThatFailedAtStartIsBack) {
    backend->setUnusable(QStringLiteral("기본 입력 장치가 없습니다"));
    make();
    coordinator->start();
    ASSERT_TRUE(waitFor(State::error(QStringLiteral("마이크 시작 실패: 기본 입력 장치가 없습니다"))))
        << coordinator->state().displayName().toStdString();
    // System audio isn't even tried while the microphone fails, so the opening seen at the end of
    // the test comes from the recovery.
    EXPECT_EQ(backend->openCount(Endpoint::systemOutput), 0);
    // start() isn't called again: the pending retry has to find the microphone, and then open the
    // system stream as well.
    backend->setUnusable(std::nullopt);
    ASSERT_TRUE(waitFor(State::recording()));
    drainControl();
    EXPECT_TRUE(backend->isRunning(Endpoint::systemOutput));
    EXPECT_TRUE(backend->isRunning(Endpoint::microphone));
}

TEST_F(CoordinatorTest, AManualRecordingBesideTheBufferPausesResumesAndEnds) {
    LogWatch log;
    make();
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    std::mutex m;
    QMap<QString, qint64> live;
    // The sink is called on the threads that deliver or convert audio, while the test reads the
    // totals from its own, hence the lock on both sides. It adds up frames per stream.
    coordinator->setLiveSink([&](const AudioBuffer& b, const QString& stream) {
        std::lock_guard lock(m);
        live[stream] += b.frameCount();
    });

    const ManualSession session = vt::test::await(coordinator->beginManualRecording());
    EXPECT_TRUE(coordinator->isManualRecording());
    EXPECT_TRUE(session.id.startsWith(QStringLiteral("manual-")));
    EXPECT_TRUE(QDir(session.micDirectory()).exists());
    EXPECT_EQ(backend->openCount(Endpoint::microphone), 1) << "the running recorders are left alone";
    EXPECT_EQ(log.count(QStringLiteral("수동 녹음 시작 ") + session.id), 1);

    auto liveFrames = [&](const QString& stream) {
        std::lock_guard lock(m);
        return live.value(stream);
    };
    // The system stream converts on a queue of its own: wait for it before pausing.
    feed(2);
    // 2 * 4800 = 9600 frames. Pausing before the conversion is done could cut off system audio
    // delivered before the pause, and the later total would fall short.
    ASSERT_TRUE(spinUntil([&] { return liveFrames(QStringLiteral("sys")) == 2 * 4800; }));
    coordinator->setManualPaused(true);
    for (int i = 0; i < 2; ++i) backend->deliver(Endpoint::microphone, 4800, 0.5f);
    // A second pause while paused changes nothing in the sound but is logged again, which gives
    // the count of two below.
    coordinator->setManualPaused(true);
    EXPECT_EQ(log.count(QStringLiteral("수동 녹음 일시정지")), 2);
    coordinator->setManualPaused(false);
    EXPECT_EQ(log.count(QStringLiteral("수동 녹음 재개")), 1);
    feed(1);
    ASSERT_TRUE(spinUntil([&] { return liveFrames(QStringLiteral("sys")) == 3 * 4800; }));
    // The microphone delivered five buffers, 2 before, 2 during and 1 after the pause. The sink
    // has 14400 frames, so the 9600 of the pause were held back.
    EXPECT_EQ(liveFrames(QStringLiteral("mic")), 3 * 4800) << "the live sink hears nothing while paused";

    const auto ended = coordinator->endManualRecording();
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, session);
    EXPECT_FALSE(coordinator->isManualRecording());
    // The session is handed out once. With none running, ending again gives an empty result and no
    // error.
    EXPECT_EQ(coordinator->endManualRecording(), std::nullopt);
    const auto manualMic = files.files(session.micDirectory() + QLatin1Char('/'));
    ASSERT_EQ(manualMic.size(), 2u) << "the pause broke the session's chunk";
    for (const auto& f : manualMic) {
        EXPECT_TRUE(f.finished);
        EXPECT_TRUE(ArchiveName::start(QFileInfo(f.path).fileName()).has_value()) << f.path.toStdString();
    }
    // Three buffers in all, each chunk filled up to a whole AAC frame.
    for (const auto& f : manualMic) EXPECT_EQ(f.samples.size() % 1024u, 0u);
    // The two chunks hold 9600 and 4800 samples, filled up to 10 and 5 AAC frames: 10240 + 5120 =
    // 15360. The bounds allow less than one frame of padding for each chunk, from 14400 up to but
    // not including 16448.
    EXPECT_GE(manualMic[0].samples.size() + manualMic[1].samples.size(), 3u * 4800u);
    EXPECT_LT(manualMic[0].samples.size() + manualMic[1].samples.size(), 3u * 4800u + 2u * 1024u);
    ASSERT_TRUE(waitFor(State::recording())) << "ending resumes the buffer in the always-on mode";
    EXPECT_EQ(log.count(QStringLiteral("수동 녹음 정지 ") + session.id), 1);
}

TEST_F(CoordinatorTest, AManualRecordingInTheManualOnlyModeStartsAndStopsTheRecordersItself) {
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    make();
    coordinator->start();
    const ManualSession session = vt::test::await(coordinator->beginManualRecording());
    EXPECT_TRUE(coordinator->isMicRunning());
    // The state describes the buffer recording, so it stays paused although the microphone runs
    // for the manual session.
    EXPECT_EQ(coordinator->state(), State::paused());
    feed(2);
    coordinator->endManualRecording();
    // The recorders are dropped on the control queue, after endManualRecording() has returned;
    // without the drain the microphone might still be running at the check.
    drainControl();
    EXPECT_FALSE(coordinator->isMicRunning()) << "ending pauses, which drops the recorders";
    EXPECT_TRUE(files.files(QStringLiteral("/buffer/")).empty()) << "nothing went into the buffer";
    EXPECT_EQ(files.files(session.sysDirectory() + QLatin1Char('/')).size(), 1u);
}

TEST_F(CoordinatorTest, AManualRecordingWithoutAMicrophoneLeavesNoFolder) {
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    backend->setUnusable(QStringLiteral("기본 입력 장치가 없습니다"));
    make();
    try {
        // The failure comes out of the awaited task as an exception, not as a session with an
        // empty id. Reaching the next line means that no error was raised.
        vt::test::await(coordinator->beginManualRecording());
        FAIL() << "expected ManualStartError";
    } catch (const RecordingCoordinator::ManualStartError& e) {
        EXPECT_TRUE(e.detail().startsWith(QStringLiteral("마이크 시작 실패: "))) << e.detail().toStdString();
    }
    EXPECT_FALSE(coordinator->isManualRecording());
    // The dot entries are left out because they would make any existing directory look occupied.
    EXPECT_TRUE(QDir(coordinator->manualStore().directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    // Work done by a queued job may queue another job behind the first drain. The second drain
    // waits for that one too.
    drainControl();
    drainControl();
    EXPECT_FALSE(coordinator->isMicRunning());
    EXPECT_FALSE(coordinator->micRouter().hasManual());
}

// The onboarding's permission step starts the recorders: in the always-on mode they go on
// recording into the buffer and the state says so (the icon's level bar moves on the
// onboarding's icon page); in the manual-only mode or under the user's pause they stop again.
TEST_F(CoordinatorTest, PermissionsStartTheRecordersAsTheModeAsks) {
    struct Case {
        const char* name;
        RecordingMode mode;
        bool userPaused;
        bool records;
    };
    const Case cases[] = {{"always", RecordingMode::always, false, true},
                          {"always, paused by the user", RecordingMode::always, true, false},
                          {"manual only", RecordingMode::manualOnly, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingModeSettings::setMode(c.mode, prefs);
        UserPauseLatch::setPaused(c.userPaused, prefs);
        backend = std::make_shared<FakeCaptureBackend>();
        // The written files are kept from round to round, so each round counts only what it adds
        // to this number.
        const size_t chunksBefore = files.files(bufferPart(QStringLiteral("mic"))).size();
        make();
        auto granted = vt::test::await(coordinator->requestPermissions());
        EXPECT_TRUE(granted.mic);
        EXPECT_TRUE(granted.system);
        EXPECT_EQ(granted.detail, std::nullopt);
        ASSERT_TRUE(waitFor(c.records ? State::recording() : State::paused()));
        drainControl();
        EXPECT_EQ(coordinator->isMicRunning(), c.records);
        // Fed in the rounds that don't record as well: there the buffer must lead to no new chunk.
        feed(1);
        drainControl();
        closeAll();
        EXPECT_EQ(files.files(bufferPart(QStringLiteral("mic"))).size() - chunksBefore, c.records ? 1u : 0u);
        coordinator.reset();
    }
    // The last round left the manual-only mode behind. The defaults are put back so that the
    // failure below depends on the system stream alone.
    RecordingModeSettings::setMode(RecordingMode::always, prefs);
    UserPauseLatch::setPaused(false, prefs);

    backend = std::make_shared<FakeCaptureBackend>();
    backend->configure(Endpoint::systemOutput,
                       {CaptureFormat{48000, 2}, RecorderError(2, QStringLiteral("기본 출력 장치 조회 실패 (OSStatus 2)")), {}});
    make();
    auto failed = vt::test::await(coordinator->requestPermissions());
    // The two grants are told apart: a failing system stream doesn't take back the microphone's,
    // and the detail names the stream that failed.
    EXPECT_TRUE(failed.mic);
    EXPECT_FALSE(failed.system);
    EXPECT_EQ(failed.detail, QStringLiteral("시스템 오디오 시작 실패: 기본 출력 장치 조회 실패 (OSStatus 2)"));
}

TEST_F(CoordinatorTest, RotationDeletesAgedBufferChunksWhenNotArchiving) {
    make();
    const QString micDir = coordinator->store().streamDirectory(QStringLiteral("mic"));
    // The coordinator is never started here, so no recording has created the stream's folder.
    QDir().mkpath(micDir);
    // Seconds since the epoch, 5 * 3600 = 18000 s ago, an age the rotation is expected to delete.
    // The file itself is written now, so its age shows only in its name, which takes milliseconds.
    const double old = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 5 * 3600;
    const QString oldChunk = micDir + QLatin1Char('/') + ChunkFile::bufferFileName(qint64(old * 1000));
    vt::test::writeFile(oldChunk, "x");
    coordinator->rotate();
    ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(oldChunk); }));
}

TEST_F(CoordinatorTest, ShutdownClosesTheChunksAndNothingRecordsAfterwards) {
    make();
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    feed(2);
    coordinator->shutdown();
    EXPECT_FALSE(coordinator->isMicRunning());
    // The fake takes a buffer only for a stream that runs, so false shows that the capture itself
    // has ended.
    EXPECT_FALSE(backend->deliver(Endpoint::microphone, 4800)) << "the recorders are stopped, not only detached";
    // A resume after the shutdown must have no effect. The drain gives it time to do harm before
    // the checks, and the file count shows that no third chunk was opened.
    coordinator->resume();
    drainControl();
    EXPECT_FALSE(coordinator->isMicRunning());
    const auto all = files.files();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& f : all) EXPECT_TRUE(f.finished) << f.path.toStdString();
}

// The capture road never waits for the main thread: while it is blocked (a screen reader
// holding it up, memory short), the sound server goes on delivering at its own pace, the
// arrivals are told on the delivery threads, and the chunks come out whole and one after
// another, as they do with the main thread free. Blocking the main thread is the point here.
TEST_F(CoordinatorTest, AMainThreadBlockedWhileAudioComesCostsNoAudioAndSplitsNoChunk) {
    LogWatch log;
    make();
    coordinator->start();
    ASSERT_TRUE(waitFor(State::recording()));
    constexpr int buffers = 30; // 3 s at the server's pace, over three chunks of 1.003 s
    std::thread server([this] {
        // The due time advances by a fixed 100 ms and doesn't start from the moment of waking, so
        // late wake-ups don't add up and the pace stays that of a real server.
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < buffers; ++i) {
            due += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(due);
            backend->deliver(Endpoint::microphone, 4800, 0.5f);
            backend->deliver(Endpoint::systemOutput, 4800, 0.25f);
        }
    });
    // Thirty buffers take 3000 ms, which leaves 200 ms to spare. A plain sleep runs no event loop,
    // so anything that needs this thread can't progress meanwhile.
    QThread::msleep(3200); // the main thread blocked for all of it
    server.join();
    closeAll();
    for (const QString& stream : {QStringLiteral("mic"), QStringLiteral("sys")}) {
        SCOPED_TRACE(stream.toStdString());
        const auto chunks = files.files(bufferPart(stream));
        ASSERT_EQ(chunks.size(), 3u);
        qint64 previous = 0;
        size_t samples = 0;
        for (size_t i = 0; i < chunks.size(); ++i) {
            samples += chunks[i].samples.size();
            // The name carries the chunk's start in milliseconds, between "chunk-" and the next
            // dot.
            const qint64 named = chunks[i].path.section(QStringLiteral("chunk-"), 1).section(QLatin1Char('.'), 0, 0).toLongLong();
            if (i > 0) {
                // 48128 samples are 47 whole AAC frames, 1002.67 ms at 48 kHz. Only chunks with a
                // successor are checked here, since the last one is ended by closeAll(). The names
                // are whole milliseconds, hence the tolerance of 1.
                EXPECT_EQ(chunks[i - 1].samples.size(), 48128u) << "a chunk was split";
                EXPECT_NEAR(double(named - previous), 1002.67, 1.0) << "the chunks follow one another";
            }
            previous = named;
        }
        // Integer division rounds up to whole frames: 30 * 4800 = 144000 samples make 141 frames,
        // 144384 samples. Padding is needed only in the last chunk; a gap or a split in the middle
        // would change the sum.
        EXPECT_EQ(samples, (buffers * 4800 + 1023) / 1024 * 1024) << "no audio was lost";
    }
    EXPECT_EQ(log.count(QStringLiteral("늦게 도착")), 0) << "no arrival counted late";
}
