#include <gtest/gtest.h>
#include "AppDelegate.h"
TEST(AppDelegate, Constructs) { vt::AppDelegate d; SUCCEED(); }
