#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Preview/PreviewTranscriber.h"
#include "tests/fakes/LocalHttpServer.h"
#include "tests/support/Await.h"
#include "tests/support/PreviewFixtures.h"
#include "tests/support/ShapeOnlyModel.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace vt;
using namespace vt::test;

namespace {

// 16 kHz test audio as a real chunk file: upsampled to 48 kHz and encoded by our writer.
QString writeChunk(const QString& path, const std::vector<float>& samples16k) {
    std::vector<float> up;
    up.reserve(samples16k.size() * 3);
    for (size_t i = 0; i < samples16k.size(); ++i) {
        const float a = samples16k[i], b = i + 1 < samples16k.size() ? samples16k[i + 1] : 0.0f;
        up.push_back(a);
        up.push_back(a + (b - a) / 3);
        up.push_back(a + 2 * (b - a) / 3);
    }
    AacFileWriter writer(path);
    writer.write(up.data(), qint64(up.size()));
    writer.finish();
    return path;
}

QStringList logged(const QString& prefix) {
    QStringList out;
    for (const auto& e : DebugLog::shared().entries())
        if (e.message.startsWith(prefix)) out << e.message;
    return out;
}

// A model hub on 127.0.0.1 serving a shape-only model, and a transcriber that uses it.
class PreviewTranscriberTest : public HomeTest {
public:
    void SetUp() override {
        QTemporaryDir tmp;
        writeShapeOnlyWhisperModel(tmp.filePath("m.bin"), WhisperShape::micro());
        QFile f(tmp.filePath("m.bin"));
        f.open(QIODevice::ReadOnly);
        model = f.readAll();
        hub.route("GET", "/test/whisper/resolve/main/ggml-micro.bin", [this](const LocalHttpServer::Request&) {
            return LocalHttpServer::Response{hubStatus, {}, model};
        });
        settings.hubURL = hub.baseUrl();
        settings.repository = "test/whisper";
        settings.familyPrefix = "ggml-";
        settings.variant = "micro";
        settings.size = model.size();
        settings.sha256 = QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex();
    }
    PreviewTranscriber::Setup setup(QString vad = vadModelPath()) {
        store = std::make_unique<WhisperModelStore>(settings);
        PreviewTranscriber::Setup s;
        s.decoding = &test::ffmpegDecoder();
        s.store = store.get();
        s.program = transcriberProgram();
        s.vadModel = std::move(vad);
        s.threads = 2;
        return s;
    }
    QString chunk(const char* name, const std::vector<float>& samples) { return writeChunk(dir.filePath(name), samples); }

    LocalHttpServer hub;
    QByteArray model;
    int hubStatus = 200;
    PreviewModelSettings settings;
    std::unique_ptr<WhisperModelStore> store;
    QTemporaryDir dir;
};

} // namespace

TEST_F(PreviewTranscriberTest, MarksSpeechThatGaveNoTextAfterDownloadingTheModel) {
    PreviewTranscriber transcriber(setup());
    QList<PreviewTranscriber::State::Kind> states;
    QObject::connect(&transcriber, &PreviewTranscriber::stateChanged, [&] { states << transcriber.state().kind; });
    const std::vector<float> speech = koreanSpeech16k();
    const QString file = chunk("speech.m4a", joined({silence16k(2), speech, silence16k(3)}));

    const QList<TranscriptLine> lines = await(transcriber.transcribe(file), 220000);

    // The shape-only model decodes no text, so the detected speech comes back as one
    // undeciphered line over the fixture's speech.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].t, "[미인식 발화]");
    const auto [from, to] = audibleSpan(speech);
    EXPECT_NEAR(lines[0].s, 2.0 + from, 0.3);
    EXPECT_NEAR(lines[0].e, 2.0 + to, 0.3);
    EXPECT_EQ(hub.requests().size(), 1);
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), PreviewTranscriber::State::Kind::downloading);
    EXPECT_EQ(states.mid(states.size() - 2), (QList{PreviewTranscriber::State::Kind::loading, PreviewTranscriber::State::Kind::ready}));

    // The composed-audio form places the same marker on the caller's timeline.
    const QList<PreviewLine> placed = await(transcriber.transcribe(file, TimeRange{100, 108}), 220000);
    ASSERT_EQ(placed.size(), 1);
    EXPECT_EQ(placed[0].id, "vad-0");
    EXPECT_EQ(placed[0].kind, PreviewLine::Kind::undeciphered);
    EXPECT_NEAR(placed[0].start, 100 + lines[0].s, 1e-9);
    EXPECT_TRUE(placed[0].stream.isEmpty());
}

TEST_F(PreviewTranscriberTest, SkipsTheModelUnderTwoSecondsOfSpeech) {
    PreviewTranscriber transcriber(setup());
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    const Case quiet[] = {{"silence", silence16k(6)}, {"tone", tone16k(6)}, {"noise", noise16k(6)}};
    for (const Case& c : quiet) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(await(transcriber.transcribe(chunk("quiet.m4a", c.samples)), 220000).isEmpty());
        EXPECT_EQ(logged("미리보기 전사 건너뜀: Silero 발화 ").last(), "미리보기 전사 건너뜀: Silero 발화 0.0초");
    }
    // Neither downloaded nor loaded.
    EXPECT_TRUE(hub.requests().isEmpty());
    EXPECT_EQ(transcriber.state().kind, PreviewTranscriber::State::Kind::idle);
}

TEST_F(PreviewTranscriberTest, WithoutTheDetectorEverythingGoesToTheModelAndNothingIsMarked) {
    PreviewTranscriber transcriber(setup(dir.filePath("no-such-vad.ggml")));
    EXPECT_TRUE(await(transcriber.transcribe(chunk("short.m4a", tone16k(1.5))), 220000).isEmpty());
    EXPECT_EQ(transcriber.state().kind, PreviewTranscriber::State::Kind::ready); // the model ran
    EXPECT_TRUE(await(transcriber.transcribe(chunk("speech.m4a", koreanSpeech16k())), 220000).isEmpty());
    EXPECT_EQ(logged("VAD 모델 로드 실패: ").size(), 1);
}

// A run that does not download the model (the trial against local fakes): without a model
// on disk the preparation ends at once, as no failure and with no remedy to offer, asks the
// hub nothing and says so in the log once however often it is asked; a model already on
// disk is used as ever.
TEST_F(PreviewTranscriberTest, ARunThatDoesNotDownloadSaysSoAndStillUsesAModelOnDisk) {
    const PreviewTranscriber::Setup downloads = setup();
    PreviewTranscriber::Setup noDownload = downloads;
    noDownload.downloadsModel = false;
    PreviewTranscriber transcriber(noDownload);
    for (int i = 0; i < 3; ++i) EXPECT_THROW(await(transcriber.prepare()), Error);
    const PreviewTranscriber::State& state = transcriber.state();
    EXPECT_EQ(state.kind, PreviewTranscriber::State::Kind::notDownloaded);
    EXPECT_EQ(state.summary(), QStringLiteral("체험 실행은 미리보기 모델을 내려받지 않습니다"));
    EXPECT_FALSE(state.remedy());
    EXPECT_TRUE(hub.requests().isEmpty());
    EXPECT_EQ(logged("미리보기 전사 없음: ").size(), 1);
    EXPECT_TRUE(logged("미리보기 전사 모델 준비 실패: ").isEmpty());

    // The model put on disk by a run that downloads is taken without a download.
    PreviewTranscriber downloading(downloads);
    await(downloading.prepare(), 220000);
    ASSERT_EQ(hub.requests().size(), 1);
    PreviewTranscriber again(noDownload);
    await(again.prepare(), 220000);
    EXPECT_EQ(again.state().kind, PreviewTranscriber::State::Kind::ready);
    EXPECT_EQ(hub.requests().size(), 1);
}

TEST_F(PreviewTranscriberTest, OnePreparationForConcurrentCallersAndAFreshOneAfterAFailure) {
    hubStatus = 503;
    PreviewTranscriber transcriber(setup());
    int failures = 0;
    auto prepare = [&]() -> QCoro::Task<void> {
        try {
            co_await transcriber.prepare();
        } catch (const Error&) {
            ++failures;
        }
    };
    auto a = prepare();
    auto b = prepare();
    ASSERT_TRUE(spinUntil([&] { return failures == 2; }));
    EXPECT_EQ(hub.requests().size(), 1);
    EXPECT_EQ(transcriber.state().kind, PreviewTranscriber::State::Kind::failed);
    EXPECT_TRUE(transcriber.state().summary()->startsWith("미리보기 전사를 쓸 수 없습니다: "));
    EXPECT_EQ(logged("미리보기 전사 모델 준비 실패: ").size(), 1);

    hubStatus = 200;
    await(transcriber.prepare(), 220000);
    EXPECT_EQ(hub.requests().size(), 2);
    EXPECT_EQ(transcriber.state().kind, PreviewTranscriber::State::Kind::ready);
}

// Two transcriptions of one file run side by side; which of them reaches the model first
// depends on which background read ends first, so the test names them by that order.
TEST_F(PreviewTranscriberTest, DecodesOneAtATimeAndAKilledDecodeDoesNotBlockTheNext) {
    PreviewTranscriber transcriber(setup());
    await(transcriber.prepare(), 220000);
    const QString file = chunk("speech.m4a", joined({koreanSpeech16k(), silence16k(1)}));
    QList<QString> events;
    int sent = 0;
    QObject::connect(&transcriber.engineProcess(), &TranscriberProcess::requestSent, [&](const QString& op) {
        if (op != "transcribe") return;
        events << QStringLiteral("sent%1").arg(++sent);
        // The first decode dies with its child while the request is still being written.
        if (sent == 1) ::kill(pid_t(transcriber.engineProcess().processId()), SIGKILL);
    });
    int ended = 0;
    std::optional<QList<TranscriptLine>> decoded;
    auto one = [&]() -> QCoro::Task<void> {
        try {
            const QList<TranscriptLine> lines = co_await transcriber.transcribe(file);
            decoded = lines;
            events << "decoded";
        } catch (const TranscriberError& e) {
            events << (e.code() == TranscriberErrorCode::crashed ? "crashed" : "failed");
        }
        ++ended;
    };
    auto first = one();
    auto second = one();
    ASSERT_TRUE(spinUntil([&] { return ended == 2; }, 220000));
    // The second decode is written only after the first has ended, in a fresh child.
    EXPECT_EQ(events, (QList<QString>{"sent1", "crashed", "sent2", "decoded"}));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), 1);
    EXPECT_NE(transcriber.engineProcess().processId(), 0);
}

TEST(PreviewTranscriberRules, ConfidenceFilterAndStatusTexts) {
    using D = PreviewTranscriber::DecodedSegment;
    struct Case {
        D segment;
        bool kept;
    };
    const Case cases[] = {
        {{0, 1, "a", -1.2f, 1.0f, 0.61f}, false}, // likely no speech and unsure
        {{0, 1, "b", -1.2f, 1.0f, 0.6f}, true},   // no-speech exactly 0.6 passes
        {{0, 1, "c", -0.5f, 1.0f, 0.9f}, true},   // sure enough
        {{0, 1, "d", -0.1f, 2.4f, 0.0f}, false},  // repetitive
        {{0, 1, "e", -0.1f, 2.39f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment.text.toStdString());
        EXPECT_EQ(PreviewTranscriber::confidenceFilter({c.segment}).size(), c.kept ? 1 : 0);
    }
    using K = PreviewTranscriber::State::Kind;
    EXPECT_EQ(PreviewTranscriber::State({K::downloading, 0.425, {}}).summary(), "모델 내려받는 중 42%");
    EXPECT_EQ(PreviewTranscriber::State({K::downloading, 0.999, {}}).summary(), "모델 내려받는 중 99%");
    EXPECT_EQ(PreviewTranscriber::State({K::loading, 0, {}}).summary(), "모델 올리는 중…");
    EXPECT_EQ(PreviewTranscriber::State({K::failed, 0, "x"}).summary(), "미리보기 전사를 쓸 수 없습니다: x");
    EXPECT_FALSE(PreviewTranscriber::State({K::idle, 0, {}}).summary());
    EXPECT_FALSE(PreviewTranscriber::State({K::ready, 0, {}}).summary());
}
