#pragma once

#include "VellumtapeCore/Support/SerialQueue.h"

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

} // namespace vt
