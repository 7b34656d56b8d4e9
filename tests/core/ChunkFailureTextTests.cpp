#include "VellumtapeCore/Recorder/AudioChunkWriter.h"
#include "VellumtapeCore/Recorder/AudioFileSink.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace vt;

namespace {

bool remount(const QString& path, bool readOnly) {
    return ::mount(nullptr, QFile::encodeName(path).constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                   "size=1048576,mode=0700") == 0;
}

} // namespace

// The buffer's folder on a disk remounted read-only is told as that, for the folder in
// place and for one that could not be made; a writable disk keeps telling its free room.
TEST(ChunkFailureTextTest, AReadOnlyFolderIsToldAsReadOnlyWhateverTheRoom) {
    vt::test::SmallDisk disk(1024 * 1024);
    VT_REQUIRE_SMALL_DISK(disk);
    const QString mic = disk.path() + QStringLiteral("/buffer/mic");
    ASSERT_TRUE(QDir().mkpath(mic));
    const AudioFileError creating(AudioFileError::fileCreation, QStringLiteral("x"));
    const AudioFileError folder(AudioFileError::folderCreation, QStringLiteral("x"));

    const QString writable = AudioChunkWriter::failureText(&creating, mic);
    EXPECT_TRUE(writable.startsWith(QStringLiteral("오디오 파일을 만들 수 없습니다 (남은 공간 "))) << writable.toStdString();

    ASSERT_TRUE(remount(disk.path(), true));
    const struct {
        const char* name;
        const AudioFileError* error;
        QString directory;
        QString text;
    } cases[] = {
        {"the folder in place", &creating, mic,
         QStringLiteral("오디오 파일을 만들 수 없습니다: 읽기 전용 파일 시스템에 있어 쓸 수 없습니다 (폴더: %1)").arg(mic)},
        {"a folder not made yet", &folder, disk.path() + QStringLiteral("/buffer/sys"),
         QStringLiteral("청크 폴더를 만들 수 없습니다: 읽기 전용 파일 시스템에 있어 쓸 수 없습니다 (폴더: %1/buffer/sys)")
             .arg(disk.path())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioChunkWriter::failureText(c.error, c.directory), c.text);
    }
    ASSERT_TRUE(remount(disk.path(), false));
}
