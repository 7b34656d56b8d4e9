#pragma once

#include <QString>

namespace vt {

class Preferences;

// The usage-statistics switch, "stats.enabled"; absent means on.
class UsageStatsSettings {
public:
    static constexpr const char* enabledKey = "stats.enabled";

    explicit UsageStatsSettings(Preferences& defaults) : defaults_(defaults) {}

    bool isEnabled() const;
    void setEnabled(bool on);
    Preferences& defaults() const { return defaults_; }

private:
    Preferences& defaults_;
};

} // namespace vt
