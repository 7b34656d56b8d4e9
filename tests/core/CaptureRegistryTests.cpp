#include "VellumtapeCore/CaptureFlow/CaptureRegistry.h"

#include "VellumtapeCore/Drive/DriveSweep.h"

#include <gtest/gtest.h>

using namespace vt;

namespace {

// A closed window's record goes unless a job still needs it: while the run makes the audio
// it goes (the run stops), once the run handed over to its job it stays, and after both
// ended it goes.
TEST(CaptureRegistry, AClosedWindowKeepsItsRecordOnlyWhileAJobNeedsIt) {
    CaptureRegistry registry;
    const QString id = QStringLiteral("tmp-1");
    EXPECT_FALSE(registry.keepsRecordAfterClose(id));
    registry.beginPreparing(id);
    EXPECT_TRUE(registry.isWorking(id));
    EXPECT_FALSE(registry.keepsRecordAfterClose(id));
    registry.beginWork(id); // the job starts before the run's end is counted
    registry.endPreparing(id);
    EXPECT_TRUE(registry.keepsRecordAfterClose(id));
    registry.endWork(id);
    EXPECT_FALSE(registry.isWorking(id));
    EXPECT_FALSE(registry.keepsRecordAfterClose(id));
}

// A Drive file belongs to this process when it uploaded it, or when it bears the upload
// name of one of its captures; nothing else does.
TEST(CaptureRegistry, OwnsTheDriveFilesItUploadedOrNamed) {
    CaptureRegistry registry;
    registry.claim(QStringLiteral("tmp-1"));
    registry.noteDriveFile(QStringLiteral("file-a"));
    struct Case {
        const char* fileId;
        QString name;
        bool owned;
    };
    for (const Case& c : {Case{"file-a", QStringLiteral("anything.m4a"), true},
                          Case{"file-b", DriveSweep::uploadName(QStringLiteral("tmp-1")), true},
                          Case{"file-c", DriveSweep::uploadName(QStringLiteral("tmp-2")), false}})
        EXPECT_EQ(registry.ownsDriveFile(QString::fromLatin1(c.fileId), c.name), c.owned) << c.fileId;
}

} // namespace
