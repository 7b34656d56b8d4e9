/*
 * Reads optional transcription settings from Preferences, giving no value for a key that is absent
 * or holds nothing usable.
 */
#include "VellumtapeCore/Transcription/TranscriptionDefaults.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Support/TextUnicode.h"

namespace vt {

std::optional<double> TranscriptionDefaults::diarizationThreshold(const Preferences& preferences) {
    if (!preferences.contains(diarizationThresholdKey)) return std::nullopt;
    bool ok = false;
    double value = preferences.value(diarizationThresholdKey).toDouble(&ok);
    // The negated comparison refuses NaN too, along with 0 and negatives; value <= 0 would let NaN
    // through.
    if (!ok || !(value > 0)) return std::nullopt; // unreadable reads as 0
    return value;
}

std::optional<QString> TranscriptionDefaults::languageCode(const Preferences& preferences) {
    if (!preferences.contains(languageCodeKey)) return std::nullopt;
    const QString code = TextUnicode::trimmed(preferences.value(languageCodeKey).toString());
    if (code.isEmpty()) return std::nullopt;
    return code;
}

} // namespace vt
