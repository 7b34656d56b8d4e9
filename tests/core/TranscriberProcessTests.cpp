#include "VellumtapeCore/Preview/TranscriberProcess.h"
#include "tests/support/Await.h"
#include "tests/support/PreviewFixtures.h"
#include "tests/support/ShapeOnlyModel.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vt;
using namespace vt::test;

namespace {

QJsonObject vadRequest() {
    return {{"op", "vad"}, {"threshold", 0.5}, {"minSpeechMs", 150}, {"minSilenceMs", 750},
            {"maxSpeechS", 14.0}, {"speechPadMs", 100}};
}

QList<std::pair<double, double>> spans(const QJsonObject& reply) {
    QList<std::pair<double, double>> out;
    for (const auto& v : reply.value("spans").toArray()) out.append({v.toArray()[0].toDouble(), v.toArray()[1].toDouble()});
    return out;
}

} // namespace

TEST(TranscriberProcess, SpeechDetectorFindsSpeechOnlyWhereItIs) {
    TranscriberProcess child(transcriberProgram());
    child.setPreamble({QJsonObject{{"op", "loadVad"}, {"model", vadModelPath()}}});
    const std::vector<float> speech = koreanSpeech16k();
    const auto [from, to] = audibleSpan(speech);

    // Speech between two seconds of silence on each side: spans inside the speech (with
    // the detector's 0.1 s padding and a few 32 ms frames of slack), none outside it.
    const auto found = spans(await(child.request(vadRequest(), joined({silence16k(2), speech, silence16k(2)})), 220000));
    ASSERT_FALSE(found.isEmpty());
    for (const auto& [s, e] : found) {
        EXPECT_GE(s, 2.0 + from - 0.2);
        EXPECT_LE(e, 2.0 + to + 0.2);
        EXPECT_LT(s, e);
    }
    double covered = 0;
    for (const auto& [s, e] : found) covered += e - s;
    EXPECT_GT(covered, (to - from) * 0.6);

    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    const Case quiet[] = {{"silence", silence16k(5)}, {"tone", tone16k(5)}, {"noise", noise16k(5)}};
    for (const Case& c : quiet) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(spans(await(child.request(vadRequest(), c.samples), 220000)).isEmpty());
    }
}

// The child reads a file itself (the app sends only its name): the same speech as the
// samples give, the file's length in 16 kHz samples, and an error for what does not read.
TEST(TranscriberProcess, ReadsAudioFilesItself) {
    TranscriberProcess child(transcriberProgram());
    child.setPreamble({QJsonObject{{"op", "loadVad"}, {"model", vadModelPath()}}});
    const QString wav = QStringLiteral(VT_TEST_SOURCE_DIR "/fixtures/speech-ko-16k.wav");
    const std::vector<float> speech = koreanSpeech16k();
    QJsonObject onFile = vadRequest();
    onFile.insert("file", wav);
    const QJsonObject reply = await(child.request(onFile), 220000);
    EXPECT_NEAR(double(reply.value("samples").toInteger()), double(speech.size()), 2);
    const auto fromFile = spans(reply), fromSamples = spans(await(child.request(vadRequest(), speech), 220000));
    ASSERT_EQ(fromFile.size(), fromSamples.size());
    for (qsizetype i = 0; i < fromFile.size(); ++i) {
        EXPECT_NEAR(fromFile[i].first, fromSamples[i].first, 0.05);
        EXPECT_NEAR(fromFile[i].second, fromSamples[i].second, 0.05);
    }

    QTemporaryDir dir;
    QFile text(dir.filePath("notes.m4a"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not audio");
    text.close();
    for (const QString& bad : {dir.filePath("missing.m4a"), text.fileName()}) {
        SCOPED_TRACE(bad.toStdString());
        onFile.insert("file", bad);
        try {
            await(child.request(onFile), 220000);
            ADD_FAILURE() << "no error";
        } catch (const TranscriberError& e) {
            EXPECT_EQ(e.code(), TranscriberErrorCode::failed);
            EXPECT_TRUE(e.message().contains("오디오를 읽지 못했습니다")) << e.message().toStdString();
        }
    }
    // The child goes on serving after a failed read.
    EXPECT_FALSE(spans(await(child.request(vadRequest(), speech), 220000)).isEmpty());
}

TEST(TranscriberProcess, DecodesWithAShapeOnlyModelAndSurvivesAKilledChild) {
    QTemporaryDir dir;
    const QString model = dir.filePath("ggml-micro.bin");
    writeShapeOnlyWhisperModel(model, WhisperShape::micro());
    TranscriberProcess child(transcriberProgram());
    child.setPreamble({QJsonObject{{"op", "load"}, {"model", model}}});
    const QJsonObject decode{{"op", "transcribe"}, {"language", "ko"}, {"threads", 2}};

    const QJsonObject reply = await(child.request(decode, koreanSpeech16k()), 220000);
    EXPECT_TRUE(reply.value("segments").isArray());
    const qint64 first = child.processId();
    ASSERT_GT(first, 0);

    // Killed while a decode is open: that request fails as a crash...
    QObject::connect(&child, &TranscriberProcess::requestSent, &child, [&](const QString& op) {
        if (op == "transcribe" && child.processId() == first) ::kill(pid_t(first), SIGKILL);
    });
    try {
        await(child.request(decode, joined({koreanSpeech16k(), silence16k(5)})), 220000);
        ADD_FAILURE() << "a killed child answered";
    } catch (const TranscriberError& e) {
        EXPECT_EQ(e.code(), TranscriberErrorCode::crashed);
    }
    // ...and the next one runs in a fresh child that loaded the model again.
    EXPECT_TRUE(await(child.request(decode, koreanSpeech16k()), 220000).value("ok").toBool());
    EXPECT_NE(child.processId(), first);
}

TEST(TranscriberProcess, ReportsAModelThatDoesNotLoadAndAMissingProgram) {
    QTemporaryDir dir;
    // Not a ggml file: refused. (A truncated ggml file can still load, which is why the
    // model store checks size and SHA-256 before a model is ever used.)
    const QString bogus = dir.filePath("bogus.bin");
    QFile f(bogus);
    f.open(QIODevice::WriteOnly);
    f.write("this is not a model");
    f.close();
    TranscriberProcess child(transcriberProgram());
    child.setPreamble({QJsonObject{{"op", "load"}, {"model", bogus}}});
    try {
        await(child.request({{"op", "ping"}}), 220000);
        ADD_FAILURE() << "a bogus model loaded";
    } catch (const TranscriberError& e) {
        EXPECT_EQ(e.code(), TranscriberErrorCode::failed);
    }
    // The child that failed its load is not kept without a model: once the file is a model,
    // the next request runs in a fresh child that loads it and decodes.
    writeShapeOnlyWhisperModel(bogus, WhisperShape::micro());
    const QJsonObject decode{{"op", "transcribe"}, {"language", "ko"}, {"threads", 2}};
    EXPECT_TRUE(await(child.request(decode, koreanSpeech16k()), 220000).value("ok").toBool());

    TranscriberProcess missing(dir.filePath("no-such-program"));
    try {
        await(missing.request({{"op", "ping"}}), 220000);
        ADD_FAILURE() << "a missing program answered";
    } catch (const TranscriberError& e) {
        EXPECT_EQ(e.code(), TranscriberErrorCode::failedToStart);
    }
}

// The child ends with the app that started it, even in the middle of work: a shell stands in
// for the app, and the child's requests come from a pipe that this test keeps open, so only
// the end of its parent can end it.
TEST(TranscriberProcess, EndsWithTheAppThatStartedIt) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("requests");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QProcess app;
    app.start(QStringLiteral("sh"), {"-c", "\"$0\" < \"$1\" & echo $!; wait", transcriberProgram(), fifo});
    int requests = -1;
    ASSERT_TRUE(spinUntil([&] {
        requests = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK); // fails until the child reads
        return requests >= 0;
    }));
    ASSERT_TRUE(spinUntil([&] { return app.canReadLine(); }));
    const qint64 child = app.readLine().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    // Once it answers, it is past its start-up and waits for the next request.
    const QByteArray ping = "{\"op\":\"ping\",\"samples\":0}\n";
    ASSERT_EQ(::write(requests, ping.constData(), size_t(ping.size())), ping.size());
    ASSERT_TRUE(spinUntil([&] { return app.canReadLine(); }, 60000));
    EXPECT_TRUE(app.readLine().contains("\"ok\":true"));

    app.kill();
    app.waitForFinished();
    const auto ended = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray line = stat.readAll();
        const qsizetype name = line.lastIndexOf(')');
        return name > 0 && line.size() > name + 2 && line[name + 2] == 'Z'; // waiting to be reaped
    };
    EXPECT_TRUE(spinUntil(ended, 10000));
    ::close(requests);
}
