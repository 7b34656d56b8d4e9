#pragma once

#include "VellumtapeCore/Prepare/ChannelSelection.h"
#include "VellumtapeCore/Prepare/StartBlocker.h"
#include "VellumtapeCore/Prepare/StreamSignal.h"

#include <QList>

#include <optional>

namespace vt {

// The rules that may keep a capture from starting, and the one that switches off a
// silent channel while the other one has sound.
struct CaptureStart {
    static constexpr double maxDuration = 10800; // 3 hours

    // tooLong when the selection is longer than maxDuration.
    static std::optional<StartBlocker> durationBlocker(double seconds);
    // No channel, or every selected stream silent; durations are not looked at.
    static std::optional<StartBlocker> blocker(const ChannelSelection& channels, const QList<StreamSignal>& levels);
    // Switches a silent selected channel off when the other selected channel has sound;
    // a lone channel stays, and the result never loses both.
    static ChannelSelection droppingSilentChannels(const ChannelSelection& channels, const QList<StreamSignal>& levels);
};

} // namespace vt
