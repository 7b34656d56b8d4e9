// The chunk writer and the stores on a disk that fills up (a small tmpfs): nothing that
// was recorded before the disk filled is lost, and nothing unplayable is left in its place.
#include "Platform/Audio/AacFileWriter.h"
#include "VellumtapeCore/Audio/AudioError.h"
#include "Platform/Audio/FfmpegAudioDecoder.h"
#include "tests/support/FfmpegTestAudio.h"
#include "Platform/Audio/FfmpegAudioMedia.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Composition/AudioExport.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "tests/support/Await.h"
#include "tests/support/SmallDisk.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <mutex>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::SmallDisk;

namespace {

bool logged(qsizetype from, const QString& prefix) {
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = from; i < entries.size(); ++i)
        if (entries[i].message.startsWith(prefix)) return true;
    return false;
}

std::string loggedSince(qsizetype from) {
    std::string out;
    const auto entries = DebugLog::shared().entries();
    for (qsizetype i = from; i < entries.size(); ++i) out += entries[i].message.toStdString() + '\n';
    return out;
}

} // namespace

// The disk fills while a chunk is open: the user is told once, in Korean with the free
// space; what the chunk was given stays; recording goes on by itself when there is room
// again, and then the chunk from before is finished with every second it was given.
TEST(FullDisk, ChunkOpenWhenTheDiskFillsIsKeptAndFinishedWhenThereIsRoom) {
    SmallDisk disk(512 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    RingBufferStore store(disk.path() + QStringLiteral("/buffer"));
    AudioChunkWriter writer(store.streamDirectory("mic"), 60, AacFileWriter::opener());
    std::mutex m;
    QList<QUrl> closed;
    QStringList failures;
    int recoveries = 0;
    writer.onChunkClosed = [&](const QUrl& url) {
        std::lock_guard lock(m);
        closed << url;
    };
    writer.onPersistentFailure = [&](const QString& text) {
        std::lock_guard lock(m);
        failures << text;
    };
    writer.onRecovered = [&] {
        std::lock_guard lock(m);
        ++recoveries;
    };
    const qsizetype logStart = DebugLog::shared().entries().size();

    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 48 < 24) ? 0.5f : -0.5f;
    // 3.5 s into the chunk, then the disk is full.
    for (int i = 0; i < 35; ++i) writer.write(AudioBuffer(tone));
    writer.setClock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }); // waits for the writes
    ASSERT_EQ(store.chunks("mic").size(), 1);
    const QString first = store.chunks("mic").front().path();
    disk.fill();
    for (int i = 0; i < 30; ++i) writer.write(AudioBuffer(tone));
    writer.closeChunk();
    {
        std::lock_guard lock(m);
        ASSERT_EQ(failures.size(), 1) << loggedSince(logStart);
        EXPECT_TRUE(failures.front().startsWith(QStringLiteral("디스크가 가득 찼습니다 (남은 공간 "))) << failures.front().toStdString();
        EXPECT_EQ(recoveries, 0);
        EXPECT_TRUE(closed.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(first)) << "what the chunk holds is never deleted";

    disk.release();
    for (int i = 0; i < 15; ++i) writer.write(AudioBuffer(tone)); // 1.5 s: a fragment reaches the disk
    writer.closeChunk();
    std::lock_guard lock(m);
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(recoveries, 1) << loggedSince(logStart);
    ASSERT_GE(closed.size(), 2);
    EXPECT_EQ(closed.front().toLocalFile(), first);
    EXPECT_EQ(MP4Integrity::verdict(first), MP4Integrity::Verdict::finalized);
    // Every second the chunk was given before the disk filled is in it.
    const auto declared = test::ffmpegMedia().audioDuration(first);
    ASSERT_TRUE(declared);
    EXPECT_GE(*declared, 3.5);
    const auto levels = LevelSidecar::read(closed.front());
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels->size(), qsizetype(std::ceil(*declared)));
    for (const ChunkFile& c : store.chunks("mic"))
        EXPECT_EQ(MP4Integrity::verdict(c.path()), MP4Integrity::Verdict::finalized) << c.path().toStdString();
    for (const QString& name : QDir(store.streamDirectory("mic")).entryList(QDir::Files)) {
        const QString base = QFileInfo(name).completeBaseName();
        EXPECT_TRUE(QFileInfo::exists(store.streamDirectory("mic") + u'/' + base + QStringLiteral(".m4a")))
            << "sidecar without its chunk: " << name.toStdString();
    }
    EXPECT_TRUE(logged(logStart, QStringLiteral("청크 늦게 마무리"))) << loggedSince(logStart);
}

// Composing a capture onto a disk without room for it fails with the cause and both sizes,
// and leaves nothing half-written in the folder: by one encoder, and by several whose
// stretches wait for the file beside it.
TEST(FullDisk, AComposedExportNamesTheFullDiskAsItsCause) {
    SmallDisk disk(128 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    QTemporaryDir sources;
    const QString source = sources.filePath(QStringLiteral("tone.m4a"));
    {
        AacFileWriter writer(source);
        std::vector<float> tone(48000);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 48 < 24) ? 0.3f : -0.3f;
        for (int s = 0; s < 30; ++s) writer.write(tone.data(), qint64(tone.size()));
        writer.finish();
    }
    const qint64 half = 30 * AudioComposition::timescale;
    AudioComposition mix;
    for (int t = 0; t < 2; ++t) mix.track(mix.addTrack()).insert(source, 0, half, 0);
    AudioComposition threeMinutes;
    auto& track = threeMinutes.track(threeMinutes.addTrack());
    for (int k = 0; k < 6; ++k) track.insert(source, 0, half, k * half);
    const FfmpegAudioMedia severalEncoders(test::ffmpegDecoder(), {.threads = 3, .stretchFrames = 0});
    struct Case {
        const char* name;
        const AudioMedia& media;
        const AudioComposition& composition;
    };
    int n = 0;
    for (const Case& c : {Case{"one encoder", test::ffmpegMedia(), mix},
                          Case{"three encoders", severalEncoders, threeMinutes}}) {
        SCOPED_TRACE(c.name);
        const QString folder = disk.path() + QStringLiteral("/sessions/file-%1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(folder));
        try {
            vt::test::await(AudioExport::write(c.media, c.composition, folder + QStringLiteral("/capture.m4a")));
            ADD_FAILURE() << "the export fit";
        } catch (const AudioError& e) {
            EXPECT_EQ(e.code(), AudioErrorCode::diskFull);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("저장 공간이 부족해 음성 파일을 만들지 못했습니다 (남은 공간 ")))
                << e.message().toStdString();
        }
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}
