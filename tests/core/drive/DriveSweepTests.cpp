#include "VellumtapeCore/Drive/DriveSweep.h"
#include "tests/support/TestHome.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vt;

TEST(DriveSweep, PartitionsByIdThenUploadNameThenKeptName) {
    const QList<DriveFile> files = {
        {"a", "vellumtape-tmp-1.m4a", "2025-01-01T00:00:00Z"},
        {"b", "vellumtape-x.wav", std::nullopt},
        {"c", "Vellumtape-x.m4a", std::nullopt},
        {"d", "회의 2025-01-01 0900.mp3", std::nullopt},
        {"e", "회의 notes.m4a", std::nullopt},
        {"f", "vellumtape-held.m4a", std::nullopt},
        {"g", "회의 2025-03-07 0905.m4a", std::nullopt},
    };
    const auto p = DriveSweep::partition(files, {"f"});
    EXPECT_EQ(p.reclaimable, (QList<DriveFile>{files[0], files[1]}));
    EXPECT_EQ(p.kept, (QList<DriveFile>{files[4], files[6]}));
    EXPECT_EQ(p.skipped, (QList<DriveFile>{files[2], files[3]}));
    const auto none = DriveSweep::partition({}, {});
    EXPECT_TRUE(none.reclaimable.isEmpty() && none.kept.isEmpty() && none.skipped.isEmpty());
    EXPECT_EQ(DriveSweep::partition(files, {}).reclaimable.size(), 3);
    EXPECT_EQ(DriveSweep::uploadName("tmp-42"), "vellumtape-tmp-42.m4a");
}

TEST(DriveSweep, KeptNamesUseTheComputersZone) {
    struct Case {
        const char* zone;
        const char* utc;
        const char* expected;
    };
    const Case cases[] = {
        {"Asia/Seoul", "2025-03-07T00:05:00Z", "회의 2025-03-07 0905.m4a"},
        {"Asia/Seoul", "2025-01-01T23:30:00Z", "회의 2025-01-02 0830.m4a"},
        {"UTC", "2025-01-01T00:00:00Z", "회의 2025-01-01 0000.m4a"},
        {"America/New_York", "2025-07-01T03:59:59Z", "회의 2025-06-30 2359.m4a"},
        // A zone given as a file, with and without the leading colon.
        {":/usr/share/zoneinfo/Asia/Seoul", "2025-03-07T00:05:00Z", "회의 2025-03-07 0905.m4a"},
        {"/usr/share/zoneinfo/America/New_York", "2025-07-01T03:59:59Z", "회의 2025-06-30 2359.m4a"},
    };
    for (const Case& c : cases) {
        vt::test::ScopedEnv tz("TZ", c.zone);
        tzset();
        const QDateTime start = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
        EXPECT_EQ(DriveSweep::keptName(start), QString::fromUtf8(c.expected)) << c.zone;
    }
    tzset();
}
