/*
 * Checks that capture ids are a prefix and a time in whole milliseconds, and that a taken id gets
 * a number added.
 */
#include "VellumtapeCore/CaptureFlow/CaptureId.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace vt;

TEST(CaptureId, NamesRangesAndFilesByTheirMillisecond) {
    // 12:30:00.250 of some day: the fraction of a millisecond is cut off.
    EXPECT_EQ(CaptureId::forRange(1'781'600'000.25), "tmp-1781600000250");
    EXPECT_EQ(CaptureId::forRange(1'781'600'000.2509), "tmp-1781600000250");
    EXPECT_EQ(CaptureId::forFiles(1'781'600'000.0), "file-1781600000000");
}

TEST(CaptureId, ATakenIdGetsTheFirstFreeNumber) {
    const QSet<QString> taken{"tmp-1", "tmp-1-2", "file-7"};
    const auto isTaken = [&](const QString& id) { return taken.contains(id); };
    EXPECT_EQ(CaptureId::unique("tmp-9", isTaken), "tmp-9");
    // Numbers start at 2, and tmp-1-2 is taken as well, so the search goes on to 3.
    EXPECT_EQ(CaptureId::unique("tmp-1", isTaken), "tmp-1-3");
    EXPECT_EQ(CaptureId::unique("file-7", isTaken), "file-7-2");
}
