/*
 * Keeps the reporting switch in the preferences; with no stored value, reporting counts as
 * switched on.
 */
#include "VellumtapeCore/Usage/UsageStatsSettings.h"

#include "VellumtapeCore/Config/Preferences.h"

namespace vt {

bool UsageStatsSettings::isEnabled() const { return defaults_.boolValue(QLatin1String(enabledKey)).value_or(true); }

void UsageStatsSettings::setEnabled(bool on) { defaults_.set(QLatin1String(enabledKey), on); }

} // namespace vt
