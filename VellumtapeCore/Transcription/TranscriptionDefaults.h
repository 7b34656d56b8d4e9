#pragma once

#include <QString>

#include <optional>

namespace vt {

class Preferences;

// The two preferences that supply the speaker-separation threshold and the language of
// transcription requests. The program only reads them; unset, requests carry neither.
struct TranscriptionDefaults {
    static inline const QString diarizationThresholdKey = QStringLiteral("transcription.diarizationThreshold");
    static inline const QString languageCodeKey = QStringLiteral("transcription.languageCode");

    // The stored number (a numeric string is converted) when it is greater than 0.
    static std::optional<double> diarizationThreshold(const Preferences& preferences);
    // The stored text (a number reads as its text), trimmed; none when empty.
    static std::optional<QString> languageCode(const Preferences& preferences);
};

} // namespace vt
