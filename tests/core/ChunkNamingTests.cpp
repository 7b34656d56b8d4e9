#include "VellumtapeCore/Recorder/ChunkNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vt;

namespace {

// A file that takes nothing in: naming is all these tests look at.
struct NoSink : AudioFileSink {
    void write(const float*, qint64) override {}
    void finish() override {}
};

// Creates the file exclusively, as the AAC writer does, and throws as it does when it cannot.
std::unique_ptr<AudioFileSink> createExclusively(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw AudioFileError(AudioFileError::fileCreation, QStringLiteral("만들 수 없음: ") + path);
    ::close(fd);
    return std::make_unique<NoSink>();
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ChunkNaming, NamesTellTheOpeningMillisecond) {
    // Milliseconds are truncated, never rounded up.
    EXPECT_EQ(ChunkNaming::defaultFileName(1717171717.1239), QStringLiteral("chunk-1717171717123.m4a"));
    EXPECT_EQ(ChunkNaming::defaultFileName(1717171717.9999), QStringLiteral("chunk-1717171717999.m4a"));

    // A taken name moves on to the next free millisecond, also for a naming rule of whole
    // milliseconds that is not the buffer's.
    const auto taken = [](const QString& name) { return name < QStringLiteral("take-1717171717.004"); };
    const auto named = ChunkNaming::freeFileName(
        [](double t) { return QStringLiteral("take-%1").arg(t, 0, 'f', 3); }, 1717171717.0009, taken);
    EXPECT_EQ(named, "take-1717171717.004");
}

// Anything under a name takes it: a file, a folder, a FIFO, and a link even when it leads
// nowhere (opening through it would create a file elsewhere).
TEST(ChunkNaming, AnythingUnderANameTakesIt) {
    QTemporaryDir dir;
    const ChunkNaming naming(dir.path());
    put(dir.filePath("chunk-1717171717000.m4a"), "earlier chunk");
    ASSERT_TRUE(QDir(dir.path()).mkdir("chunk-1717171717001.m4a"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("chunk-1717171717002.m4a")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("chunk-1717171717003.m4a")));
    for (const char* name : {"chunk-1717171717000.m4a", "chunk-1717171717001.m4a", "chunk-1717171717002.m4a",
                             "chunk-1717171717003.m4a"})
        EXPECT_TRUE(naming.taken(name)) << name;
    EXPECT_FALSE(naming.taken("chunk-1717171717004.m4a"));

    const ChunkNaming::Opened opened = naming.open(1717171717.0, &createExclusively);
    EXPECT_EQ(opened.path, dir.filePath("chunk-1717171717004.m4a"));
    ASSERT_TRUE(opened.file);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere"))) << "nothing is made through the link";
    QFile earlier(dir.filePath("chunk-1717171717000.m4a"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier chunk");
}

// The exclusive open meets a name someone else took after it was found free: it moves on
// to the next free one, a few times; a failure with the name still free is no such race and
// throws at once, as does an opener that gives no file.
TEST(ChunkNaming, ANameTakenBeforeTheOpenMovesOn) {
    const struct {
        const char* name;
        int racedOpens; // opens that find their name just taken by another
        bool failsFree; // the open fails with nothing under the name
        bool givesNothing;
        std::optional<QString> path; // none: throws
        int opens;
    } cases[] = {
        {"no race", 0, false, false, QStringLiteral("chunk-1717171717000.m4a"), 1},
        {"raced once", 1, false, false, QStringLiteral("chunk-1717171717001.m4a"), 2},
        {"raced three times", 3, false, false, QStringLiteral("chunk-1717171717003.m4a"), 4},
        {"raced every time", 100, false, false, std::nullopt, ChunkNaming::openAttempts},
        {"fails with the name free", 0, true, false, std::nullopt, 1},
        {"gives no file", 0, false, true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const ChunkNaming naming(dir.path());
        int opens = 0;
        const AudioFileOpener opener = [&](const QString& path) -> std::unique_ptr<AudioFileSink> {
            if (++opens <= c.racedOpens) {
                put(path, "another writer's"); // taken between the look and the open
                return createExclusively(path);
            }
            if (c.failsFree) throw AudioFileError(AudioFileError::fileCreation, QStringLiteral("인코더 없음"));
            if (c.givesNothing) return nullptr;
            return createExclusively(path);
        };
        std::optional<QString> made;
        try {
            made = QFileInfo(naming.open(1717171717.0, opener).path).fileName();
        } catch (const AudioFileError& e) {
            EXPECT_EQ(e.code(), AudioFileError::fileCreation);
        }
        EXPECT_EQ(made, c.path);
        EXPECT_EQ(opens, c.opens);
        // What the others made is theirs, untouched.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            if (!c.path || name != *c.path) {
                QFile other(dir.filePath(name));
                ASSERT_TRUE(other.open(QIODevice::ReadOnly));
                EXPECT_EQ(other.readAll(), "another writer's") << name.toStdString();
            }
    }
}
