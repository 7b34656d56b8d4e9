/*
 * Exports a session's transcript and audio and compares the results with a generated tone file.
 * The fixture builds that file afresh for each of its tests in a session folder, keeps a separate
 * folder for the exports, and installs a player that knows nothing but the file's duration.
 * Excluding an utterance has to change text and audio alike, the source must survive refused
 * exports, and an export under way must outlast its session. The last test calls the trimmer
 * directly and also covers the duration texts and suggested file names.
 */
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/AudioError.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "tests/support/FfmpegTestAudio.h"
#include "VellumtapeCore/Session/AudioTrimmer.h"
#include "VellumtapeCore/Session/SessionExport.h"
#include "VellumtapeCore/Session/SessionModel.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vt;

namespace {

// An AAC frame holds 1024 samples, about 21 ms at 48000 Hz; durations are compared to within one
// frame.
constexpr double aacFrameSeconds = 1024.0 / 48000;

// 35 s of tone written by our own encoder.
void writeFixture(const QString& path, double seconds) {
    AacFileWriter writer(path);
    std::vector<float> buf(4800);
    const qint64 total = qint64(seconds * 48000);
    for (qint64 at = 0; at < total;) {
        // Blocks are 0.1 s long and the last one is cut to what remains. The sine is computed from
        // at + k, the position in the whole file, so its phase runs on across blocks.
        const qint64 n = std::min<qint64>(qint64(buf.size()), total - at);
        for (qint64 k = 0; k < n; ++k)
            buf[size_t(k)] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * double(at + k) / 48000));
        writer.write(buf.data(), n);
        at += n;
    }
    writer.finish();
}

QByteArray sha(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A player-less session: the duration comes from the file through the media layer.
class MediaDurationPlayer : public SessionAudioPlayer {
public:
    // The duration is fixed at construction; position and playback calls do nothing.
    explicit MediaDurationPlayer(double d) : d_(d) {}
    double duration() const override { return d_; }
    double currentTime() const override { return 0; }
    void setCurrentTime(double) override {}
    void play() override {}
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }

private:
    double d_;
};

} // namespace

class SessionExportTest : public vt::test::HomeTest {
protected:
    QString dir;
    QString audio;
    QString out;

    void SetUp() override {
        dir = AppPaths::sessions() + "/tmp-35";
        QDir().mkpath(dir);
        audio = dir + "/capture.m4a";
        writeFixture(audio, 35);
        // Lies outside dir, so exported files remain when the session's folder is deleted.
        out = home->root() + "/out";
        QDir().mkpath(out);
        // The services are shared by the whole process, so they start from defaults here and are
        // put back in TearDown, which keeps this player factory out of other tests.
        SessionServices::shared() = SessionServices{};
        SessionServices::shared().makePlayer = [](const QString& path) -> std::unique_ptr<SessionAudioPlayer> {
            const auto d = test::ffmpegMedia().audioDuration(path);
            // A file whose duration can't be read gets no player.
            if (!d) return nullptr;
            return std::make_unique<MediaDurationPlayer>(*d);
        };
    }
    void TearDown() override { SessionServices::shared() = SessionServices{}; }

    std::unique_ptr<SessionModel> session() {
        auto m = std::make_unique<SessionModel>(dir, audio, QDateTime(QDate(2026, 3, 5), QTime(14, 7)),
                                                QDateTime(QDate(2026, 3, 5), QTime(14, 8)), false);
        // The lines are 2 s apart, which leaves room for a cut to reach slightly past a line
        // without touching its neighbours. The first and third share speaker s0, so both remain
        // under the same label once the middle one is excluded.
        m->setUtterances({Utterance{QUuid::createUuid(), "s0", 1, 10, "첫 번째 줄"},
                          Utterance{QUuid::createUuid(), "s1", 12, 22, "두 번째 줄"},
                          Utterance{QUuid::createUuid(), "s0", 24, 34, "세 번째 줄"}});
        return m;
    }
};

TEST_F(SessionExportTest, DeletingTheMiddleLineShiftsTheTextAndTrimsTheAudio) {
    auto m = session();
    ASSERT_NEAR(m->duration(), 35, aacFrameSeconds);
    m->exclude(m->utterances()[1].id);
    // Cut 11.85…22.15 (10.3 s): the third line moves from 24 s to 13.7 s.
    EXPECT_EQ(m->exportText(SessionModel::ExportFormat::timestamped),
              "녹음: 2026-03-05 14:07 ~ 14:08\n\n[00:01] 화자 1: 첫 번째 줄\n[00:14] 화자 1: 세 번째 줄\n");
    EXPECT_EQ(SessionExport::audioPanelMessage(*m), "제외한 10초 구간을 뺀 녹음을 저장합니다");

    SessionExport::writeText(*m, SessionModel::ExportFormat::plain, out + "/plain.txt");
    QFile plain(out + "/plain.txt");
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("화자 1: 첫 번째 줄\n화자 1: 세 번째 줄\n"));
    // The timestamped text is longer than the plain one, so a larger file at the same path shows
    // that the second export took its place.
    SessionExport::writeText(*m, SessionModel::ExportFormat::timestamped, out + "/plain.txt"); // replaces
    EXPECT_TRUE(QFile(out + "/plain.txt").size() > plain.size());

    vt::test::await(SessionExport::writeAudio(test::ffmpegMedia(), *m, out + "/trimmed.m4a"));
    double kept = 0;
    // What is left is 0 to 11.85 s and 22.15 to 35 s: 11.85 + 12.85 = 24.7 s.
    for (const TimeRange& r : TranscriptEdit::keptRanges(m->duration(), m->cutRanges())) kept += r.length();
    const auto trimmed = test::ffmpegMedia().audioDuration(out + "/trimmed.m4a");
    ASSERT_TRUE(trimmed);
    EXPECT_NEAR(*trimmed, kept, aacFrameSeconds);
    EXPECT_NEAR(kept, 35 - 10.3, aacFrameSeconds);
    // Hidden files are listed too, so a temporary file left behind by an export would show up
    // here.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"plain.txt", "trimmed.m4a"}));
}

TEST_F(SessionExportTest, AudioWithoutDeletionsIsAByteCopyAndNeverOverwritesItsSource) {
    auto m = session();
    vt::test::writeFile(out + "/copy.m4a", "old content");
    vt::test::await(SessionExport::writeAudio(test::ffmpegMedia(), *m, out + "/copy.m4a"));
    EXPECT_EQ(sha(out + "/copy.m4a"), sha(audio));

    const QByteArray before = sha(audio);
    try {
        // The path is spelled differently but leads to the same file, so comparing the two strings
        // would not be enough to notice it.
        vt::test::await(SessionExport::writeAudio(test::ffmpegMedia(), *m, dir + "/./capture.m4a"));
        ADD_FAILURE() << "wrote over its source";
    } catch (const AudioError& e) {
        EXPECT_EQ(e.code(), AudioErrorCode::sameAsSource);
    }
    // With a line excluded the audio must be trimmed instead of copied, and this route has to
    // refuse the source as well, here reached through a link in another folder.
    m->exclude(m->utterances()[0].id);
    ASSERT_TRUE(QFile::link(audio, out + "/alias.m4a"));
    EXPECT_THROW(vt::test::await(SessionExport::writeAudio(test::ffmpegMedia(), *m, out + "/alias.m4a")),
                 AudioError);
    EXPECT_THROW(SessionExport::writeText(*m, SessionModel::ExportFormat::plain, audio), AudioError);
    // One digest taken before the refused exports covers all three: the respelled path, the link
    // and the text written to the audio's path.
    EXPECT_EQ(sha(audio), before);
}

TEST_F(SessionExportTest, AnExportStartedBeforeTheWindowClosedStillReadsItsSource) {
    auto m = session();
    m->exclude(m->utterances()[2].id);
    // The export is only awaited after cleanup() and the model's destruction, so it can't depend
    // on the model and must keep the source file available for itself.
    auto writing = SessionExport::writeAudio(test::ffmpegMedia(), *m, out + "/late.m4a");
    m->cleanup(); // the window closed
    m.reset();
    vt::test::await(std::move(writing));
    EXPECT_TRUE(test::ffmpegMedia().audioDuration(out + "/late.m4a"));
    EXPECT_FALSE(QFileInfo::exists(dir)); // deleted once the export let go
}

TEST(AudioTrimmerTest, RangeErrorsAndDurationTexts) {
    vt::test::TestHome home;
    const QString src = home.root() + "/src.m4a";
    writeFixture(src, 3);
    const auto& media = test::ffmpegMedia();
    // Gives the error's number, or 0 when the export succeeds.
    const auto code = [&](QList<TimeRange> ranges, const QString& source) {
        try {
            AudioTrimmer::exportAudioNow(media, source, ranges, home.root() + "/t.m4a");
        } catch (const AudioError& e) {
            return e.numericCode();
        }
        return 0;
    };
    EXPECT_EQ(code({}, src), 20);
    // Neither range has a positive length: the first is empty and the second ends before it
    // starts. That is a different error from passing no ranges at all.
    EXPECT_EQ(code({{1, 1}, {2, 1.5}}, src), 23);
    EXPECT_EQ(code({{0, 1}}, home.root() + "/missing.m4a"), 21);
    // The two 1 s ranges are joined in t.m4a, whose length of 2 s is checked next.
    EXPECT_EQ(code({{0, 1}, {2, 3}}, src), 0);
    EXPECT_NEAR(*media.audioDuration(home.root() + "/t.m4a"), 2, aacFrameSeconds);

    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded before they are split into minutes, so 59.6 becomes 60 and reads as one
    // minute. A zero seconds part is dropped unless there are no minutes either, and 3600 stays at
    // 60 minutes because hours aren't used.
    for (const Case& c : {Case{59.4, "59초"}, Case{59.6, "1분"}, Case{125, "2분 5초"}, Case{3600, "60분"}, Case{0.2, "0초"},
                          Case{45, "45초"}})
        EXPECT_EQ(SessionExport::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    const QDateTime start(QDate(2025, 3, 5), QTime(14, 7, 31));
    // The time goes in without its colon and seconds: 14:07:31 becomes 1407.
    EXPECT_EQ(SessionExport::textFileName(start), "2025-03-05 1407 회의록.txt");
    EXPECT_EQ(SessionExport::audioFileName(start), "2025-03-05 1407 녹음.m4a");
}
