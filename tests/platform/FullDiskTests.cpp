// The chunk writer and the stores on a disk that fills up (a small tmpfs): nothing that
// cannot be played or read back is left in place of good data.
#include "Audio/AacFileWriter.h"
#include "Audio/AudioError.h"
#include "Audio/AudioExport.h"
#include "Audio/FfmpegAudioMedia.h"
#include "Audio/LevelSidecar.h"
#include "Capture/AudioChunkWriter.h"
#include "Logging/DebugLog.h"
#include "Stores/MP4Integrity.h"
#include "Stores/RingBufferStore.h"
#include "support/Await.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::SmallDisk;
using vt::test::spinUntil;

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

TEST(FullDisk, ChunkOpenWhenTheDiskFillsIsRemovedWithItsSidecars) {
    SmallDisk disk(256 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    RingBufferStore store(disk.path() + QStringLiteral("/buffer"));
    AudioChunkWriter writer(store.streamDirectory("mic"), 60, AacFileWriter::opener());
    QList<QUrl> closed;
    writer.onChunkClosed = [&](const QUrl& url) { closed << url; };
    const qsizetype logStart = DebugLog::shared().entries().size();

    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 48 < 24) ? 0.5f : -0.5f;
    for (int i = 0; i < 20; ++i) writer.write(AudioBuffer(tone)); // two seconds
    writer.closeChunk();
    ASSERT_EQ(closed.size(), 1);

    // The next chunk is open (its header is on disk, not only its name) when the disk fills up.
    writer.write(AudioBuffer(tone));
    ASSERT_TRUE(spinUntil([&] {
        const auto open = store.chunks("mic");
        return open.size() == 2 && QFileInfo(open.back().path()).size() > 0;
    }));
    disk.fill();
    for (int i = 0; i < 50; ++i) writer.write(AudioBuffer(tone));
    writer.closeChunk();

    // Whatever is left in the folder plays; the first chunk is untouched.
    const auto chunks = store.chunks("mic");
    ASSERT_FALSE(chunks.isEmpty());
    EXPECT_EQ(chunks.front().url, closed.front());
    for (const ChunkFile& c : chunks) {
        EXPECT_EQ(MP4Integrity::verdict(c.path()), MP4Integrity::Verdict::finalized) << c.path().toStdString();
        const auto levels = LevelSidecar::read(c.url);
        if (levels) {
            EXPECT_FALSE(levels->isEmpty()) << "an empty sidecar stands for a good one";
        }
    }
    for (const QString& name : QDir(store.streamDirectory("mic")).entryList(QDir::Files)) {
        const QString base = QFileInfo(name).completeBaseName();
        EXPECT_TRUE(QFileInfo::exists(store.streamDirectory("mic") + u'/' + base + QStringLiteral(".m4a")))
            << "sidecar without its chunk: " << name.toStdString();
    }
    EXPECT_TRUE(logged(logStart, QStringLiteral("마무리하지 못한 청크 삭제"))) << loggedSince(logStart);

}

// Composing a capture onto a disk without room for it fails with the cause and both sizes,
// and leaves nothing half-written in the folder.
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
    AudioComposition composition;
    for (int t = 0; t < 2; ++t)
        composition.track(composition.addTrack()).insert(source, 0, 30 * AudioComposition::timescale, 0);
    const QString folder = disk.path() + QStringLiteral("/sessions/file-1");
    ASSERT_TRUE(QDir().mkpath(folder));
    try {
        vt::test::await(AudioExport::write(FfmpegAudioMedia::shared(), composition, folder + QStringLiteral("/capture.m4a")));
        ADD_FAILURE() << "the export fit";
    } catch (const AudioError& e) {
        EXPECT_EQ(e.code(), AudioErrorCode::diskFull);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("저장 공간이 부족해 음성 파일을 만들지 못했습니다 (남은 공간 ")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
