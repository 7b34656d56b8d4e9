#pragma once

#include "VellumtapeCore/Usage/UsageEvent.h"

#include <QString>

#include <optional>

namespace vt {

class UsageReporter;

// The application-wide usage reporter, the signed-in e-mail it stamps on events, and
// the timer that sends the spool 5 s after start and then every 15 minutes.
class UsageStats {
public:
    static constexpr int firstTickMs = 5000;
    static constexpr int tickIntervalMs = 900000;

    static UsageReporter& reporter();
    static void setEmail(const std::optional<QString>& email);
    // No timer in a build without a version; a second call does nothing.
    static void start();
    static bool isTimerRunning();
    // Does nothing in a build without a version.
    static void record(UsageEventKind kind, const std::optional<QString>& jobId = std::nullopt,
                       const UsageAttrs& attrs = {});
    // One tick of the timer: heartbeat, then a flush whose outcome goes to the debug log.
    static void tick();
};

} // namespace vt
