/*
 * Checks how ArchiveSettings keeps the retention and the location in the shared preferences and
 * what store it makes of them. The fixture counts the `changed` signals, which tells a setter that
 * wrote from one that found its value already there. The location test follows roots as they are
 * chosen, given up and chosen again, and compares the read roots of the store with that history.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestHome.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vt;

class ArchiveSettingsTest : public vt::test::HomeTest {
protected:
    Preferences& prefs = Preferences::shared();
    ArchiveSettings settings{prefs};
    int writes = 0;
    void SetUp() override {
        // The lambda writes to the fixture, while the shared preferences live on after the test.
        // With `prefs` as the context object, TearDown can break the connection by naming sender
        // and receiver; left connected, a later change would write into a destroyed fixture.
        QObject::connect(&prefs, &Preferences::changed, &prefs, [this](const QString&) { ++writes; });
    }
    void TearDown() override { QObject::disconnect(&prefs, &Preferences::changed, &prefs, nullptr); }
};

TEST_F(ArchiveSettingsTest, FreshInstallationArchivesNothing) {
    EXPECT_EQ(settings.retentionDays(), 0);
    EXPECT_FALSE(settings.isArchiving());
    EXPECT_EQ(settings.retention(), 0);
    EXPECT_FALSE(settings.location());
    EXPECT_EQ(ArchiveSettings::choices(), (QList<int>{0, 1, 3, 7, 14, 30}));
    const auto store = settings.makeStore();
    EXPECT_EQ(store->fallback(), home->appSupport() + "/archive");
    EXPECT_EQ(store->readRoots(), QStringList{home->appSupport() + "/archive"});
    EXPECT_EQ(store->writeRoot(), home->appSupport() + "/archive");
}

TEST_F(ArchiveSettingsTest, RetentionIsWrittenOnlyWhenItChanges) {
    settings.setRetentionDays(0);
    EXPECT_FALSE(prefs.contains(ArchiveSettings::retentionDaysKey)); // 0 over absent: nothing written
    settings.setRetentionDays(7);
    EXPECT_EQ(prefs.integerValue(ArchiveSettings::retentionDaysKey), 7);
    // The setting is in days, `retention` in seconds: 7 days are 604800.
    EXPECT_EQ(settings.retention(), 7 * 86400.0);
    EXPECT_TRUE(settings.isArchiving());
    const int before = writes;
    settings.setRetentionDays(7);
    EXPECT_EQ(writes, before);
    // Unlike the first 0, which matched what an absent key reads as, this one replaces a stored 7
    // and so is written.
    settings.setRetentionDays(0);
    EXPECT_EQ(prefs.integerValue(ArchiveSettings::retentionDaysKey), 0); // stays present
}

TEST_F(ArchiveSettingsTest, LocationAndTheRootsGivenUp) {
    prefs.set(ArchiveSettings::locationKey, QString());
    EXPECT_FALSE(settings.location()); // an empty string reads as none

    const QString first = home->root() + "/a/vellumtape-archive";
    const QString second = home->root() + "/b/vellumtape-archive";
    QDir().mkpath(first);
    QDir().mkpath(second);
    settings.setLocation(first);
    EXPECT_EQ(settings.location(), first);
    const int before = writes;
    settings.setLocation(first);
    EXPECT_EQ(writes, before);

    // The user picks another folder and keeps the old archive where it is: it stays readable.
    settings.setLocation(second);
    EXPECT_EQ(settings.earlierLocations(), QStringList{first});
    // The order is that of the lookup: the chosen root, then the ones given up, then the fallback.
    EXPECT_EQ(settings.makeStore()->readRoots(), (QStringList{second, first, home->appSupport() + "/archive"}));
    EXPECT_EQ(settings.makeStore()->writeRoot(), second);

    // Choosing none also gives up the current root: `second` joins the list behind `first`.
    settings.setLocation(std::nullopt);
    EXPECT_FALSE(prefs.contains(ArchiveSettings::locationKey));
    EXPECT_EQ(settings.earlierLocations(), (QStringList{first, second}));
    settings.setLocation(first); // chosen again: no longer an earlier root
    EXPECT_EQ(settings.earlierLocations(), QStringList{second});
    // The trailing slash does not matter: the path still matches the entry stored without it.
    settings.forgetEarlierLocation(second + "/");
    EXPECT_TRUE(settings.earlierLocations().isEmpty());
}

TEST(ArchiveSettingsArithmetic, EstimatesAndBytesPerDay) {
    // With bytes and days at hand the result is their quotient, 3,000,000,000 / 2, and 999 plays
    // no part. If either is zero, nothing can be measured: both such cases give the same 264 for
    // 100, and there is no division by zero days.
    EXPECT_EQ(ArchiveSettings::bytesPerDay({3'000'000'000, 2}, 999), 1'500'000'000);
    EXPECT_EQ(ArchiveSettings::bytesPerDay({0, 2}, 100), 264);
    EXPECT_EQ(ArchiveSettings::bytesPerDay({5000, 0}, 100), 264);
    EXPECT_EQ(ArchiveSettings::estimatedBytes(0, 1000), 0);
    // Days below zero count as none, so an estimate does not turn negative.
    EXPECT_EQ(ArchiveSettings::estimatedBytes(-3, 1000), 0);
    EXPECT_EQ(ArchiveSettings::estimatedBytes(7, 1000), 7000);
}
