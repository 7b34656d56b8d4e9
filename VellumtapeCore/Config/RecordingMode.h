/*
 * Defines the recording mode, its conversion to and from text, and the settings type that keeps it
 * in the preferences.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vt {

enum class RecordingMode { always, manualOnly };

// These texts are what gets stored: changing one without the comparisons in recordingModeFromRaw
// and RecordingModeSettings::mode makes saved values unreadable.
inline QString rawValue(RecordingMode mode) {
    return mode == RecordingMode::manualOnly ? QStringLiteral("manualOnly") : QStringLiteral("always");
}
// Case counts and there is no fallback: "Always" gives nullopt here, while
// RecordingModeSettings::mode would read it as always.
inline std::optional<RecordingMode> recordingModeFromRaw(const QString& raw) {
    if (raw == QLatin1String("always")) return RecordingMode::always;
    if (raw == QLatin1String("manualOnly")) return RecordingMode::manualOnly;
    return std::nullopt;
}
inline constexpr std::array<RecordingMode, 2> allRecordingModes{RecordingMode::always, RecordingMode::manualOnly};

class Preferences;

// The stored recording mode, "recording.mode": only the exact "manualOnly" is manual-only.
struct RecordingModeSettings {
    static constexpr const char* defaultsKey = "recording.mode";
    static RecordingMode mode(const Preferences& prefs);
    static void setMode(RecordingMode mode, Preferences& prefs);
};

} // namespace vt
