/*
 * Requires only a non-empty system name and version, whatever the text.
 */
#include <gtest/gtest.h>
#include "Platform/System/SystemInfo.h"
TEST(SystemInfo, NamesTheSystem) { EXPECT_FALSE(vt::SystemInfo::osNameAndVersion().isEmpty()); }
