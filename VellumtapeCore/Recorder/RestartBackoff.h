#pragma once

#include <QtGlobal>

namespace vt {

// Delays after failed starts: 2, 4, 8, 16, then 30 s; the 1st, 5th, 10th … failure is logged.
struct RestartBackoff {
    qint64 attempts = 0;

    double nextDelay() {
        ++attempts;
        const qint64 exponent = attempts < 5 ? attempts : 5;
        const double delay = double(qint64(1) << exponent);
        return delay > 30 ? 30 : delay;
    }
    bool shouldLog() const { return attempts < 2 || attempts % 5 == 0; }
    void reset() { attempts = 0; }
};

} // namespace vt
