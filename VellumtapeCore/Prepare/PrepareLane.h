#pragma once

#include "VellumtapeCore/Audio/LevelTrack.h"

#include <QString>

namespace vt {

// One row of level data per stream of the range window.
struct PrepareLane {
    QString id;     // stream name: "mic", "sys" or "file"
    QString label;  // shown beside the row
    QString symbol; // name of the icon
    LevelTrack track;
    friend bool operator==(const PrepareLane&, const PrepareLane&) = default;
};

} // namespace vt
