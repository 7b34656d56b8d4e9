/*
 * Checks a one-time purge of a legacy folder, marker files that exclude a folder from indexing,
 * and the search order for a bundled resource. The first two act on real files under the test
 * home, with the purge remembering itself in a preferences flag. The resource lookup takes its
 * existence check as a callback, so it needs no files on disk.
 */
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Stores/StorageHelpers.h"
#include "VellumtapeCore/Support/AppPaths.h"
#include "tests/support/TestHome.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vt;

class StorageHelpersTest : public vt::test::HomeTest {};

TEST_F(StorageHelpersTest, LegacyCleanupRunsOnce) {
    const QString legacy = home->dataHome() + QStringLiteral("/vellum-tape");
    // A nested file makes the folder non-empty, so the purge has to delete recursively.
    vt::test::writeFile(legacy + QStringLiteral("/state/x.json"), "{}");
    Preferences prefs; // the test home's, handed in
    LegacyCleanup::purgeIfNeeded(prefs);
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(prefs.boolValue(LegacyCleanup::purgedKey), true);

    // Once set, a recreated folder is left alone.
    vt::test::writeFile(legacy + QStringLiteral("/again"), "");
    LegacyCleanup::purgeIfNeeded(prefs);
    EXPECT_TRUE(QFileInfo::exists(legacy));
}

TEST_F(StorageHelpersTest, ExclusionMarkersCreateTheFolder) {
    const QString folder = AppPaths::buffer() + QStringLiteral("/mic");
    EXPECT_FALSE(SpotlightExclusion::isApplied(folder));
    EXPECT_TRUE(SpotlightExclusion::apply(folder));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.nomedia")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.trackerignore")));
    // Applying again over existing markers still reports success.
    EXPECT_TRUE(SpotlightExclusion::apply(folder));
    // A folder that cannot be created: false, no throw.
    vt::test::writeFile(home->root() + QStringLiteral("/plainfile"), "x");
    // The parent is a regular file, so no directory can be made below it.
    EXPECT_FALSE(SpotlightExclusion::apply(home->root() + QStringLiteral("/plainfile/sub")));
}

TEST(BundledResource, CandidateOrderAndLookup) {
    const QString n = QStringLiteral("vellumtape_Vellumtape");
    EXPECT_EQ(BundledResource::candidatePaths("s.m4a", std::nullopt, "/B"),
              (QStringList{"/B/" + n + ".bundle/s.m4a", "/B/" + n + ".bundle/Contents/Resources/s.m4a"}));
    const QStringList all = BundledResource::candidatePaths("s.m4a", QStringLiteral("/R"), "/B");
    // A resource directory raises the candidates from two to five; its loose file sits at index 2,
    // behind the bundle copy that the lookup below prefers.
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[2], QStringLiteral("/R/s.m4a"));
    // present both in the resource bundle and loose: the bundle wins
    const QSet<QString> present{"/R/s.m4a", "/R/" + n + ".bundle/s.m4a"};
    EXPECT_EQ(BundledResource::path("s.m4a", QStringLiteral("/R"), "/B", [&](const QString& p) { return present.contains(p); }),
              QStringLiteral("/R/") + n + ".bundle/s.m4a");
    EXPECT_EQ(BundledResource::path("x", QStringLiteral("/R"), "/B", [](const QString&) { return false; }), std::nullopt);
}
