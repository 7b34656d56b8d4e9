#pragma once

#include "Support/SerialQueue.h"

#include <QElapsedTimer>
#include <QString>

#include <utility>

namespace vt {

// The one serial queue on which every recorder start, stop and restart and every ring
// writer swap happens, and the timing wrapper around each blocking step of the sound
// server.
struct AudioControl {
    static constexpr const char* queueName = "com.vellumtape.audio-control";
    // Made on first use and never released.
    static SerialQueue& queue();
    static bool isCurrent() { return queue().isCurrent(); }

    // Runs `body`, passes on its result or error, and logs how long it took.
    template <typename Body>
    static decltype(auto) step(const QString& name, Body&& body) {
        stepBegan(name);
        QElapsedTimer timer;
        timer.start();
        struct Finish {
            const QString& name;
            QElapsedTimer& timer;
            ~Finish() { stepEnded(name, double(timer.nsecsElapsed()) / 1e9); }
        } finish{name, timer};
        return std::forward<Body>(body)();
    }

    static void stepBegan(const QString& name);
    // 0.3 s or more is recorded as slow, anything shorter only traced.
    static void stepEnded(const QString& name, double seconds);
};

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
