#include "VellumtapeCore/Onboarding/SampleAudio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vt;

namespace {

// The sample ships inside the program; a copy of it is a whole file of the owner's,
// writable, over whatever stood at its name.
TEST(SampleAudio, TheSampleAudioShipsWithTheProgram) {
    ASSERT_EQ(SampleAudio::locate(), SampleAudio::resourcePath());
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("sample.m4a"));
    QFile earlier(copy);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier file");
    earlier.close();
    ASSERT_TRUE(SampleAudio::copyTo(copy));
    QFile resource(SampleAudio::resourcePath());
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFileInfo(copy).size(), resource.size());
    EXPECT_GT(QFileInfo(copy).size(), 100000);
    EXPECT_TRUE(QFileInfo(copy).isWritable());
    EXPECT_EQ(QFileInfo(copy).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sample.m4a")});
}

} // namespace
