#include "VellumtapeCore/Config/BundleInfo.h"

#include <gtest/gtest.h>

// The build's values come from a resource inside a static library; every key of the
// generated file must be readable (an empty version is still a string).
TEST(BundleResource, BuiltInValuesAreLinkedIn) {
    vt::BundleInfo::overrideForTesting(std::nullopt);
    EXPECT_TRUE(vt::BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).isString());
    EXPECT_TRUE(vt::BundleInfo::value(QStringLiteral("DevBuild")).isBool());
}
