/*
 * Reads and writes the recording mode as text under one preferences key, so that a missing value
 * or an unknown text reads as always.
 */
#include "VellumtapeCore/Config/RecordingMode.h"

#include "VellumtapeCore/Config/Preferences.h"

namespace vt {

RecordingMode RecordingModeSettings::mode(const Preferences& prefs) {
    const auto stored = prefs.stringValue(QString::fromLatin1(defaultsKey));
    return stored && *stored == QLatin1String("manualOnly") ? RecordingMode::manualOnly : RecordingMode::always;
}

void RecordingModeSettings::setMode(RecordingMode mode, Preferences& prefs) {
    prefs.set(QString::fromLatin1(defaultsKey), rawValue(mode));
}

} // namespace vt
