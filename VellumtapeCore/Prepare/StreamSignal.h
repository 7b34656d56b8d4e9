#pragma once

#include "VellumtapeCore/Audio/StreamScan.h"

#include <QString>

#include <optional>

namespace vt {

// How much sound one stream carries in the selected time, with the short text shown
// beside its channel.
struct StreamSignal {
    QString stream; // "mic" or "sys"
    double ratio = 0; // share of the selected time that is audible, 0…1
    bool hasSignal = false; // anything above the noise floor (or not yet measured)
    bool measuring = false; // audio of the selection still waits for its levels

    StreamSignal() = default;
    // The ratio is clamped into 0…1; without `hasSignal`, a ratio above 0 means signal.
    StreamSignal(QString stream, double ratio, std::optional<bool> hasSignal = std::nullopt, bool measuring = false);
    StreamSignal(QString stream, const StreamScan& scan);

    bool isSilent() const { return !hasSignal; }
    // "재는 중…" while levels are missing, then "소리 없음" or "구간의 N%에서 소리" (N at least 1).
    QString summary() const;

    friend bool operator==(const StreamSignal&, const StreamSignal&) = default;
};

} // namespace vt
