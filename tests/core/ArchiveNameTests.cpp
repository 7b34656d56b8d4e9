/*
 * Checks the archive's file names in both directions: an instant in epoch seconds and a UTC offset
 * become a fixed-length local time and a day folder, and parsing the name gives the instant back.
 * Apart from the last test, the offset is an argument or part of the name, so the system zone
 * plays no part. The remaining cases fix the rounding, the names that are refused and the
 * impossible dates that are still accepted.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "tests/support/TestHome.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <ctime>

using namespace vt;

TEST(ArchiveName, FormatsAndParsesBackExactly) {
    struct Case {
        double start;
        int offset;
        const char* name;
        const char* day;
    };
    // 1714536309.123 is 04:05:09.123 UTC on 2024-05-01. Adding 32400 s gives 13:05:09 on the same
    // day, while taking off 16200 s gives 23:35:09 on the day before, so the folder changes with
    // the offset.
    const Case cases[] = {
        {1714536309.123, 32400, "2024-05-01T13-05-09.123+0900.m4a", "2024-05-01"},
        {1714536309.123, -16200, "2024-04-30T23-35-09.123-0430.m4a", "2024-04-30"},
        {1714536309.123, 0, "2024-05-01T04-05-09.123+0000.m4a", "2024-05-01"},
        {1714536309.123, -18000, "2024-04-30T23-05-09.123-0500.m4a", "2024-04-30"},
        {1714536309.123, 20700, "2024-05-01T09-50-09.123+0545.m4a", "2024-05-01"},
        {-0.5, 0, "1969-12-31T23-59-59.500+0000.m4a", "1969-12-31"}, // the day rounds down
        {0, 0, "1970-01-01T00-00-00.000+0000.m4a", "1970-01-01"},
        {951782400, 0, "2000-02-29T00-00-00.000+0000.m4a", "2000-02-29"},  // leap day
        {-2208988800, 0, "1900-01-01T00-00-00.000+0000.m4a", "1900-01-01"},
        {253402300799.999, 0, "9999-12-31T23-59-59.999+0000.m4a", "9999-12-31"},
        {-62167219200, 0, "0000-01-01T00-00-00.000+0000.m4a", "0000-01-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = ArchiveName::fileName(c.start, c.offset);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
        // The length holds for every case, from year 0000 to 9999 and for negative instants.
        EXPECT_EQ(name.size(), ArchiveName::fileNameLength);
        EXPECT_EQ(ArchiveName::dayFolder(c.start, c.offset), QString::fromLatin1(c.day));
        const auto back = ArchiveName::start(name);
        ASSERT_TRUE(back);
        // Parsing has to end on the very same double, so the milliseconds may not add a rounding
        // error of their own.
        EXPECT_EQ(*back, c.start); // exact, not approximately
    }
}

TEST(ArchiveName, MillisecondsRoundAndDaysSplitAtLocalMidnight) {
    // 0.9996 s past a second is written as the next whole second.
    EXPECT_EQ(ArchiveName::fileName(10.9996, 0), QStringLiteral("1970-01-01T00-00-11.000+0000.m4a"));
    // Half a millisecond goes up: 10000.5 ms becomes 10001.
    EXPECT_EQ(ArchiveName::fileName(10.0005, 0), QStringLiteral("1970-01-01T00-00-10.001+0000.m4a"));
    // Local midnight of 2024-05-02 in +09:00 is 2024-05-01T15:00Z.
    const double midnight = 1714575600;
    // One millisecond before local midnight still belongs to the old day; midnight itself opens
    // the new one.
    EXPECT_EQ(ArchiveName::dayFolder(midnight - 0.001, 32400), QStringLiteral("2024-05-01"));
    EXPECT_EQ(ArchiveName::dayFolder(midnight, 32400), QStringLiteral("2024-05-02"));
    EXPECT_EQ(ArchiveName::fileName(midnight - 0.001, 32400), QStringLiteral("2024-05-01T23-59-59.999+0900.m4a"));
}

TEST(ArchiveName, OneInstantUnderTwoOffsetsParsesBackToItself) {
    // A quarter of a second is exact in binary, so plain equality is fair below.
    const double t = 1700000000.25;
    const QString seoul = ArchiveName::fileName(t, 32400);
    const QString newYork = ArchiveName::fileName(t, -18000);
    EXPECT_NE(seoul, newYork);
    EXPECT_EQ(ArchiveName::start(seoul), t);
    EXPECT_EQ(ArchiveName::start(newYork), t);
}

TEST(ArchiveName, OffsetsWithSecondsDropThemInTheOffsetField) {
    // +00:00:30: the local time keeps the 30 s, the offset field cannot.
    const QString name = ArchiveName::fileName(0, 30);
    EXPECT_EQ(name, QStringLiteral("1970-01-01T00-00-30.000+0000.m4a"));
    // The name reads as 00:00:30 at +0000, which is 30 and not the original 0. Only offsets of
    // whole minutes survive the round trip.
    EXPECT_EQ(ArchiveName::start(name), 30.0);
}

TEST(ArchiveName, RejectsMalformedNames) {
    // The names fail by length, separator, suffix, a non-digit or a field just out of range, such
    // as month 00 or 13, hour 24 and offset minute 60. The stray signs in "+024" and "09-0" make
    // sure that each position must hold a digit, since a lenient number parser could accept them.
    const char* rejected[] = {
        "2024-05-01T13-05-09.123+0900.m4",    // 31 bytes
        "2024-05-01T13-05-09.123+0900.m4aa",  // 33 bytes
        "chunk-1714536309123.m4a",
        "2024-05-01T13-05-09.123Z0900.m4a",
        "2024-05-01T13-05-09.123 0900.m4a",
        "2024-05-01T13-05-09.123+0900.M4A",
        "2024-05-01T13-05-09.123+0900.lvl",
        "2024-00-01T13-05-09.123+0900.m4a",
        "2024-13-01T13-05-09.123+0900.m4a",
        "2024-05-00T13-05-09.123+0900.m4a",
        "2024-05-32T13-05-09.123+0900.m4a",
        "2024-05-01T24-05-09.123+0900.m4a",
        "2024-05-01T13-60-09.123+0900.m4a",
        "2024-05-01T13-05-60.123+0900.m4a",
        "2024-05-01T13-05-09.123+2400.m4a",
        "2024-05-01T13-05-09.123+0960.m4a",
        "+024-05-01T13-05-09.123+0900.m4a",
        "2024-05-01T13-05-09.1a3+0900.m4a",
        "2024-05-01T13:05:09.123+0900.m4a",
        "2024-05-01 13-05-09.123+0900.m4a",
        "2024-05-01T13-05-09,123+0900.m4a",
        "2024-05-01T13-05-09.123+0900_m4a",
        "2024-05-01T13-05-09.123+09-0.m4a",
        "",
    };
    for (const char* name : rejected) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ArchiveName::start(QString::fromLatin1(name)));
    }
    // 32 characters but more than 32 UTF-8 bytes.
    EXPECT_FALSE(ArchiveName::start(QStringLiteral("2024-05-01T13-05-09.123+0900.m4é")));
    // Here the wide character stands among the millisecond digits: 32 characters again, but 34
    // bytes.
    EXPECT_FALSE(ArchiveName::start(QStringLiteral("2024-05-01T13-05-09.12가+0900.m4a")));
}

TEST(ArchiveName, AcceptsDaysBeyondTheMonthAsLaterDates) {
    // The day is only held to the limit of 31, not to the length of the month. February 2024 has
    // 29 days, so day 30 runs over to 1 March.
    const auto feb30 = ArchiveName::start(QStringLiteral("2024-02-30T00-00-00.000+0000.m4a"));
    const auto mar01 = ArchiveName::start(QStringLiteral("2024-03-01T00-00-00.000+0000.m4a"));
    ASSERT_TRUE(feb30 && mar01);
    EXPECT_EQ(*feb30, *mar01);
}

TEST(ArchiveName, CurrentOffsetFollowsTheSystemZoneAtThatInstant) {
    struct Case {
        const char* tz;
        double instant;
        int offset;
        const char* zone; // the zone database entry the case needs
    };
    const Case cases[] = {
        {"Asia/Seoul", 1714536309, 32400, "Asia/Seoul"},
        {"UTC", 1714536309, 0, "UTC"},
        {"America/New_York", 1704067200, -18000, "America/New_York"}, // January: standard time
        {"America/New_York", 1719792000, -14400, "America/New_York"}, // July: daylight saving time
        {"Asia/Kolkata", 1714536309, 19800, "Asia/Kolkata"},
        {"America/St_Johns", 1704067200, -12600, "America/St_Johns"},
        // Forms the C library reads but Qt cannot name as a zone.
        {"/usr/share/zoneinfo/Asia/Seoul", 1714536309, 32400, "Asia/Seoul"},
        {"/usr/share/zoneinfo/America/New_York", 1719792000, -14400, "America/New_York"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(c.zone)))
            GTEST_SKIP() << "no zone database entry for " << c.zone;
        test::ScopedEnv tz("TZ", c.tz);
        // The C library keeps the zone it has read, so it must be told to look at TZ again after
        // the change.
        tzset();
        EXPECT_EQ(ArchiveName::currentOffset(c.instant), c.offset);
    }
    // The last ScopedEnv has put TZ back by now; reading it again keeps the final case's zone from
    // leaking into later tests.
    tzset();
}
