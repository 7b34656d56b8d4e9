#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/BootTime.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/SilenceCheck.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "VellumtapeCore/Preview/TranscriptWorker.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/AppNotifications.h"
#include "tests/fakes/LocalHttpServer.h"
#include "tests/support/Await.h"
#include "tests/support/PreviewFixtures.h"
#include "tests/support/ShapeOnlyModel.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcorotimer.h>

#include <gtest/gtest.h>

using namespace vt;
using namespace vt::test;

namespace {

using Levels = QList<float>;

std::vector<float> upsample48k(const std::vector<float>& s16) {
    std::vector<float> up;
    up.reserve(s16.size() * 3);
    for (size_t i = 0; i < s16.size(); ++i) {
        const float a = s16[i], b = i + 1 < s16.size() ? s16[i + 1] : 0.0f;
        up.insert(up.end(), {a, a + (b - a) / 3, a + 2 * (b - a) / 3});
    }
    return up;
}

// Chunks in a buffer folder of the test home, made by our own AAC writer.
class WorkerTest : public HomeTest {
public:
    void SetUp() override {
        base = home->appSupport() + "/buffer";
        connect();
    }
    void connect() {
        QObject::connect(&AppNotifications::shared(), &AppNotifications::chunkTranscribed, &guard,
                         [this](const QUrl& url) { notified << url; });
    }
    ChunkFile chunk(const QString& stream, qint64 startMs, const std::vector<float>& samples16k,
                    std::optional<Levels> levels) {
        const QString dir = base + "/" + stream;
        QDir().mkpath(dir);
        const QString path = dir + "/" + ChunkFile::bufferFileName(startMs);
        const std::vector<float> up = upsample48k(samples16k);
        AacFileWriter writer(path);
        writer.write(up.data(), qint64(up.size()));
        writer.finish();
        const ChunkFile c(QUrl::fromLocalFile(path), double(startMs) / 1000.0, 60);
        if (levels) LevelSidecar::write(*levels, c.url);
        return c;
    }
    // A chunk file that has no "moov" yet: the one being written.
    ChunkFile openChunk(const QString& stream, qint64 startMs) {
        const QString dir = base + "/" + stream;
        QDir().mkpath(dir);
        const QString path = dir + "/" + ChunkFile::bufferFileName(startMs);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("\0\0\0\x10" "ftypM4A \0\0\0\0" "\0\0\0\x08mdat", 24));
        return ChunkFile(QUrl::fromLocalFile(path), double(startMs) / 1000.0, 60);
    }
    QString base;
    QObject guard;
    QList<QUrl> notified;
};

// A transcriber stand-in: records the order of calls and answers from a table.
struct FakeTranscribe {
    QStringList calls;
    QHash<QString, QString> failWith; // path → error message
    QList<TranscriptLine> lines{{1.0, 4.5, QStringLiteral("안녕하세요")}};

    static QCoro::Task<QList<TranscriptLine>> run(FakeTranscribe* self, const QString& filePath) {
        const QString path = filePath;
        self->calls << QFileInfo(path).fileName();
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        const QString failure = self->failWith.value(path);
        if (!failure.isEmpty()) throw Error(failure);
        QList<TranscriptLine> out = self->lines;
        co_return out;
    }
    TranscriptWorker::Transcribe fn() {
        return [this](const QString& path) { return run(this, path); };
    }
};

bool idle(const TranscriptWorker& w) {
    for (const QString& s : TranscriptWorker::streams()) {
        const auto* lane = w.lane(s);
        if (lane && (lane->running || !lane->queue.isEmpty())) return false;
    }
    return true;
}

} // namespace

TEST_F(WorkerTest, PrecheckReadsOnlyTheSidecars) {
    const float a = SilenceCheck::audibleThreshold;
    struct Case {
        const char* name;
        std::optional<Levels> levels;
        TranscriptWorker::Precheck expected;
    };
    const Case cases[] = {
        {"three audible seconds", Levels{a, 0, a, 0, a}, TranscriptWorker::Precheck::run},
        {"two audible seconds", Levels{a, a, 0.001f}, TranscriptWorker::Precheck::silent},
        {"just below audible", Levels(60, 0.0177f), TranscriptWorker::Precheck::silent},
        {"empty level file", Levels{}, TranscriptWorker::Precheck::silent},
        {"no level file", std::nullopt, TranscriptWorker::Precheck::run},
    };
    qint64 start = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChunkFile ch = chunk("mic", start += 60000, silence16k(0.2), c.levels);
        EXPECT_EQ(TranscriptWorker::precheck(ch), c.expected);
    }
    const ChunkFile odd = chunk("mic", start += 60000, silence16k(0.2), std::nullopt);
    QFile lvl(LevelSidecar::url(odd.url).toLocalFile());
    lvl.open(QIODevice::WriteOnly);
    lvl.write("12345"); // not a multiple of 4: unreadable, so the model decides
    lvl.close();
    EXPECT_EQ(TranscriptWorker::precheck(odd), TranscriptWorker::Precheck::run);
    for (const QByteArray& existing : {QByteArray("[]"), QByteArray("not json")}) {
        QFile side(TranscriptSidecar::url(odd.url).toLocalFile());
        side.open(QIODevice::WriteOnly);
        side.write(existing);
        side.close();
        EXPECT_EQ(TranscriptWorker::precheck(odd), TranscriptWorker::Precheck::skip);
    }
    QFile::remove(odd.path());
    TranscriptSidecar::remove(odd.url);
    EXPECT_EQ(TranscriptWorker::precheck(odd), TranscriptWorker::Precheck::skip); // gone
}

TEST_F(WorkerTest, WritesSidecarsAndNotifiesInClosingOrder) {
    FakeTranscribe fake;
    TranscriptWorker worker(fake.fn(), {});
    const float a = SilenceCheck::audibleThreshold;
    const ChunkFile silent = chunk("mic", 100000, silence16k(0.5), Levels{0, 0, 0});
    const ChunkFile first = chunk("mic", 160000, tone16k(0.5), Levels{a, a, a});
    const ChunkFile second = chunk("mic", 220000, tone16k(0.5), std::nullopt);
    for (const ChunkFile& c : {silent, first, second}) worker.enqueue("mic", c);
    worker.enqueue("mic", second); // already queued: one copy
    ASSERT_TRUE(spinUntil([&] { return idle(worker) && notified.size() == 3; }));

    EXPECT_EQ(fake.calls, (QStringList{"chunk-160000.m4a", "chunk-220000.m4a"}));
    EXPECT_EQ(TranscriptSidecar::read(silent.url), QList<TranscriptLine>{});
    EXPECT_EQ(TranscriptSidecar::read(first.url), fake.lines);
    EXPECT_EQ(notified, (QList<QUrl>{silent.url, first.url, second.url}));
    bool logged = false;
    for (const auto& e : DebugLog::shared().entries())
        logged = logged || (e.message.startsWith("청크 전사 [mic] chunk-160000.m4a 1줄 ") && e.message.endsWith("초"));
    EXPECT_TRUE(logged);

    // A chunk with a sidecar is skipped without a notification.
    worker.enqueue("mic", first);
    ASSERT_TRUE(spinUntil([&] { return idle(worker); }));
    EXPECT_EQ(fake.calls.size(), 2);
    EXPECT_EQ(notified.size(), 3);
}

TEST_F(WorkerTest, FailuresFollowTheFilesVerdict) {
    FakeTranscribe fake;
    TranscriptWorker worker(fake.fn(), {});
    const ChunkFile finalized = chunk("sys", 100000, tone16k(0.5), std::nullopt);
    const ChunkFile brokenOld = openChunk("sys", 160000);
    const ChunkFile recording = openChunk("sys", 220000); // the newest: still being written
    for (const ChunkFile& c : {finalized, brokenOld, recording}) fake.failWith[c.path()] = "엔진 오류";
    for (const ChunkFile& c : {finalized, brokenOld, recording}) worker.enqueue("sys", c);
    ASSERT_TRUE(spinUntil([&] { return idle(worker) && fake.calls.size() == 3; }));
    ASSERT_TRUE(spinUntil([&] { return notified.size() == 1; }));

    // Finalized: no sidecar, kept for the next start, refused in this run.
    EXPECT_FALSE(TranscriptSidecar::exists(finalized.url));
    EXPECT_TRUE(worker.lane("sys")->failed.contains(finalized.url));
    // An older chunk without its index is given up: "[]" and a notification.
    EXPECT_EQ(TranscriptSidecar::read(brokenOld.url), QList<TranscriptLine>{});
    EXPECT_EQ(notified, QList<QUrl>{brokenOld.url});
    // The chunk still being recorded gets nothing, so its close can hand it over again.
    EXPECT_FALSE(TranscriptSidecar::exists(recording.url));
    EXPECT_FALSE(worker.lane("sys")->failed.contains(recording.url));

    fake.failWith.clear();
    worker.enqueue("sys", finalized); // refused
    const ChunkFile closed = chunk("sys", 220000, tone16k(0.5), std::nullopt); // it closed
    worker.enqueue("sys", closed);
    ASSERT_TRUE(spinUntil([&] { return idle(worker) && notified.size() == 2; }));
    EXPECT_EQ(fake.calls.size(), 4);
    EXPECT_EQ(TranscriptSidecar::read(closed.url), fake.lines);
    const QStringList failures = [] {
        QStringList out;
        for (const auto& e : DebugLog::shared().entries())
            if (e.message.startsWith("청크 전사 실패 [sys] ")) out << e.message;
        return out;
    }();
    EXPECT_EQ(failures.size(), 3);
    EXPECT_TRUE(failures.contains("청크 전사 실패 [sys] chunk-100000.m4a: 엔진 오류"));
}

// Once the wall clock stepped back, the chunk being written bears a lower name than the one
// before it; the boot clock of their openings still tells which is being written.
TEST_F(WorkerTest, TheChunkBeingWrittenIsKnownAfterTheClockSteppedBack) {
    FakeTranscribe fake;
    TranscriptWorker worker(fake.fn(), {});
    const BootTime now = *BootTime::now();
    // Named near the wall clock now: a boot clock that ran longer than the wall clock since
    // 1970 would be no reading.
    const qint64 base = QDateTime::currentMSecsSinceEpoch() - 300000;
    const ChunkFile brokenOld = openChunk("sys", base + 220000);
    BootTime{now.boot, now.seconds - 120}.stamp(brokenOld.path());
    const ChunkFile recording = openChunk("sys", base + 180000); // opened a minute later, the clock 100 s back
    BootTime{now.boot, now.seconds - 60}.stamp(recording.path());
    for (const ChunkFile& c : {brokenOld, recording}) fake.failWith[c.path()] = "엔진 오류";
    for (const ChunkFile& c : {brokenOld, recording}) worker.enqueue("sys", c);
    ASSERT_TRUE(spinUntil([&] { return idle(worker) && fake.calls.size() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return notified.size() == 1; }));
    EXPECT_EQ(TranscriptSidecar::read(brokenOld.url), QList<TranscriptLine>{});
    EXPECT_FALSE(TranscriptSidecar::exists(recording.url));
    EXPECT_FALSE(worker.lane("sys")->failed.contains(recording.url));
}

TEST_F(WorkerTest, BacklogIsQueuedNewestFirstPerStream) {
    FakeTranscribe fake;
    TranscriptWorker worker(fake.fn(), {});
    for (qint64 s : {100000, 160000, 220000}) chunk("mic", s, tone16k(0.2), std::nullopt);
    chunk("sys", 130000, tone16k(0.2), std::nullopt);
    RingBufferStore store(base);
    worker.enqueueBacklog(store);
    worker.enqueueBacklog(store); // queued chunks are not queued twice
    ASSERT_TRUE(spinUntil([&] { return idle(worker) && fake.calls.size() == 4; }));
    QStringList mic = fake.calls;
    mic.removeAll("chunk-130000.m4a");
    // The first mic chunk was taken at once; the rest ran in queue order.
    EXPECT_EQ(mic, (QStringList{"chunk-220000.m4a", "chunk-160000.m4a", "chunk-100000.m4a"}));
    EXPECT_EQ(fake.calls.count("chunk-130000.m4a"), 1);
}

// The whole road with the real transcriber: a shape-only model from a local hub, the
// converted Silero detector, a chunk with three seconds of speech.
TEST_F(WorkerTest, RealTranscriberMarksSpeechThatGaveNoText) {
    QTemporaryDir tmp;
    writeShapeOnlyWhisperModel(tmp.filePath("m.bin"), WhisperShape::micro());
    QFile mf(tmp.filePath("m.bin"));
    mf.open(QIODevice::ReadOnly);
    const QByteArray model = mf.readAll();
    LocalHttpServer hub;
    hub.route("GET", "/t/w/resolve/main/ggml-micro.bin",
              [&](const LocalHttpServer::Request&) { return LocalHttpServer::Response{200, {}, model}; });
    PreviewModelSettings settings{hub.baseUrl(), "t/w", "ggml-", "micro", model.size(),
                          QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()};
    WhisperModelStore store(settings);
    PreviewTranscriber transcriber({&test::ffmpegDecoder(), &store, transcriberProgram(), vadModelPath(), 2});
    TranscriptWorker worker([&](const QString& p) { return transcriber.transcribe(p); },
                            [&] { return transcriber.prepare(); });

    const std::vector<float> speech = koreanSpeech16k();
    const ChunkFile c = chunk("mic", 1'700'000'000'000, joined({silence16k(1), speech, silence16k(2)}), std::nullopt);
    LevelSidecar::write(*LevelSidecar::compute(c.url, test::ffmpegDecoder()), c.url);
    // A window decode asked first: the chunk's decode waits for it.
    QStringList decodes;
    QObject::connect(&transcriber.engineProcess(), &TranscriberProcess::requestSent, [&](const QString& op) {
        if (op == "transcribe") decodes << "decode";
    });
    std::optional<QList<PreviewLine>> window;
    auto windowDecode = [&]() -> QCoro::Task<void> {
        const QList<PreviewLine> lines = co_await transcriber.transcribe(c.path(), TimeRange{0, 60});
        window = lines;
        decodes << "window done";
    };
    auto windowTask = windowDecode(); // the lambda outlives its coroutine
    ASSERT_TRUE(spinUntil([&] { return decodes.size() == 1; }, 220000));
    worker.enqueue("mic", c);
    ASSERT_TRUE(spinUntil([&] { return idle(worker) && !notified.isEmpty(); }, 220000));
    EXPECT_EQ(decodes, (QStringList{"decode", "window done", "decode"}));
    const auto lines = TranscriptSidecar::read(c.url);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1);
    EXPECT_EQ(lines->at(0).t, "[미인식 발화]");
    const auto [from, to] = audibleSpan(speech);
    EXPECT_NEAR(lines->at(0).s, 1.0 + from, 0.3);
    EXPECT_NEAR(lines->at(0).e, 1.0 + to, 0.3);
    EXPECT_EQ(notified, QList<QUrl>{c.url});
}

// Without a model (its download refused) nothing is read, detected or decoded and no child
// runs: the backlog waits, and a chunk that closes asks for the model again without
// counting as failed. Once a download succeeds, the backlog is queued and done.
TEST_F(WorkerTest, TheBacklogWaitsForTheModel) {
    QTemporaryDir tmp;
    writeShapeOnlyWhisperModel(tmp.filePath("m.bin"), WhisperShape::micro());
    QFile mf(tmp.filePath("m.bin"));
    mf.open(QIODevice::ReadOnly);
    const QByteArray model = mf.readAll();
    bool refuse = true;
    int asked = 0;
    LocalHttpServer hub;
    hub.route("GET", "/t/w/resolve/main/ggml-micro.bin", [&](const LocalHttpServer::Request&) {
        ++asked;
        return refuse ? LocalHttpServer::Response::text("no", 403) : LocalHttpServer::Response{200, {}, model};
    });
    PreviewModelSettings settings{hub.baseUrl(), "t/w", "ggml-", "micro", model.size(),
                                  QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex()};
    WhisperModelStore store(settings);
    PreviewTranscriber transcriber({&test::ffmpegDecoder(), &store, transcriberProgram(), vadModelPath(), 2});
    std::unique_ptr<TranscriptWorker> worker(TranscriptWorker::over(transcriber));
    QStringList sent; // work the children got, and whether the model was ready then
    for (TranscriberProcess* child : {&transcriber.engineProcess(), &transcriber.detectorProcess()})
        QObject::connect(child, &TranscriberProcess::requestSent, &guard, [&](const QString& op) {
            if (op == "vad" || op == "transcribe") sent << op + (transcriber.isReady() ? "" : " without a model");
        });
    QList<QUrl> processed;
    QObject::connect(worker.get(), &TranscriptWorker::chunkProcessed, &guard,
                     [&](const QString&, const QUrl& url) { processed << url; });

    // Two dozen earlier chunks without previews (a second of tone each: the detector finds
    // no speech in them, so the model is loaded but not run).
    QList<ChunkFile> stored;
    for (int i = 0; i < 12; ++i)
        for (const QString& stream : TranscriptWorker::streams())
            stored << chunk(stream, 1'700'000'000'000 + i * 60'000, tone16k(1), std::nullopt);
    RingBufferStore buffer(base);

    // The start: the model is warmed and the backlog asked for.
    worker->warmLane();
    worker->enqueueBacklog(buffer);
    ASSERT_TRUE(spinUntil([&] { return transcriber.state().kind == PreviewTranscriber::State::Kind::failed; }));
    EXPECT_TRUE(idle(*worker));
    EXPECT_TRUE(worker->isBacklogWaiting());

    // A chunk closes: it asks for the model again and waits with the backlog.
    const ChunkFile closed = chunk("mic", 1'700'000'720'000, tone16k(1), std::nullopt);
    worker->enqueue("mic", closed);
    ASSERT_TRUE(spinUntil([&] { return processed.contains(closed.url) && idle(*worker); }));
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(worker->lane("mic")->failed.contains(closed.url));
    EXPECT_TRUE(sent.isEmpty()) << sent.join(", ").toStdString();
    // No child was ever started.
    EXPECT_FALSE(transcriber.engineProcess().isRunning());
    EXPECT_FALSE(transcriber.detectorProcess().isRunning());
    for (const ChunkFile& c : stored) EXPECT_FALSE(TranscriptSidecar::exists(c.url)) << c.path().toStdString();
    // Enqueued again in this run, it is taken (it never failed).
    worker->enqueue("mic", closed);
    ASSERT_TRUE(spinUntil([&] { return processed.count(closed.url) == 2 && idle(*worker); }));
    EXPECT_EQ(asked, 3);

    // The next chunk finds the model: it and the whole backlog are done.
    refuse = false;
    const ChunkFile next = chunk("sys", 1'700'000'780'000, tone16k(1), std::nullopt);
    worker->enqueue("sys", next);
    stored << closed << next;
    ASSERT_TRUE(spinUntil([&] {
        return idle(*worker) && std::all_of(stored.cbegin(), stored.cend(), [](const ChunkFile& c) { return TranscriptSidecar::exists(c.url); });
    }, 120000));
    EXPECT_EQ(asked, 4);
    EXPECT_FALSE(worker->isBacklogWaiting());
    EXPECT_EQ(sent.count("vad"), stored.size()) << sent.join(", ").toStdString();
    for (const QString& stream : TranscriptWorker::streams()) EXPECT_TRUE(worker->lane(stream)->failed.isEmpty());
}

// A chunk handed over while no model is ready, with no backlog waiting to bring it back,
// waits in its lane and is transcribed once the model is ready; a model that stays missing
// never reaches the transcriber.
TEST_F(WorkerTest, AChunkWithoutAModelWaitsForIt) {
    FakeTranscribe fake;
    bool ready = false;
    int warmed = 0;
    TranscriptWorker worker(
        fake.fn(),
        [&]() -> QCoro::Task<void> {
            ++warmed;
            if (!ready) throw Error("모델을 내려받지 못했습니다");
            co_return;
        },
        [&] { return ready; });
    const auto logged = [](const char* start) {
        QStringList out;
        for (const auto& e : DebugLog::shared().entries())
            if (e.message.startsWith(QString::fromUtf8(start))) out << e.message;
        return out;
    };
    const qsizetype waitsBefore = logged("전사 모델이 없어").size();
    const qsizetype failuresBefore = logged("청크 전사 실패").size();
    const ChunkFile c = chunk("mic", 100000, tone16k(0.5), std::nullopt);
    const ChunkFile d = chunk("mic", 160000, tone16k(0.5), std::nullopt);
    worker.enqueue("mic", c);
    worker.enqueue("mic", d);
    ASSERT_TRUE(spinUntil([&] { return warmed == 2 && idle(worker); }));
    worker.modelReady(); // a state change that is no readiness
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.calls.isEmpty());
    EXPECT_FALSE(worker.lane("mic")->failed.contains(c.url));
    EXPECT_EQ(worker.lane("mic")->waiting.size(), 2);
    // Waiting is no failure, and it is told once, not per chunk.
    EXPECT_EQ(logged("청크 전사 실패").size(), failuresBefore);
    EXPECT_EQ(logged("전사 모델이 없어").size(), waitsBefore + 1);
    EXPECT_TRUE(logged("전사 모델이 없어").constLast().endsWith("chunk-100000.m4a: 모델을 내려받지 못했습니다"));

    ready = true;
    worker.modelReady();
    ASSERT_TRUE(spinUntil([&] { return idle(worker) && TranscriptSidecar::exists(c.url) && TranscriptSidecar::exists(d.url); }));
    EXPECT_EQ(fake.calls, (QStringList{"chunk-100000.m4a", "chunk-160000.m4a"}));
    EXPECT_TRUE(worker.lane("mic")->waiting.isEmpty());
}
