/*
 * Drives one backoff through ten straight failures and a reset, checking delays and logged
 * attempts.
 */
#include "VellumtapeCore/Recorder/RestartBackoff.h"

#include <QList>

#include <gtest/gtest.h>

using namespace vt;

TEST(RestartBackoff, DelaysAndLoggedFailuresOfSevenAttemptsInARow) {
    RestartBackoff backoff;
    QList<double> delays;
    QList<qint64> logged;
    for (int i = 0; i < 7; ++i) {
        delays.append(backoff.nextDelay());
        if (backoff.shouldLog()) logged.append(backoff.attempts);
    }
    // Doubling would give 32 on the fifth attempt; the delay stops at 30.
    EXPECT_EQ(delays, (QList<double>{2, 4, 8, 16, 30, 30, 30}));
    EXPECT_EQ(logged, (QList<qint64>{1, 5}));
    // Seven attempts are already counted, so three more make ten.
    for (int i = 0; i < 3; ++i) backoff.nextDelay();
    EXPECT_TRUE(backoff.shouldLog()) << "the 10th failure is logged";

    backoff.reset();
    EXPECT_EQ(backoff.nextDelay(), 2);
    EXPECT_TRUE(backoff.shouldLog());
}
