/*
 * Checks a capture before it starts: its length, its chosen channels and the measured sound of
 * each stream. The functions keep no state, so the caller passes the current selection and levels
 * each time.
 */
#include "VellumtapeCore/Prepare/CaptureStart.h"

#include <QSet>

#include <algorithm>

namespace vt {

std::optional<StartBlocker> CaptureStart::durationBlocker(double seconds) {
    // A length of exactly 10800 passes.
    if (seconds > maxDuration) return StartBlocker::tooLong(seconds);
    return std::nullopt;
}

std::optional<StartBlocker> CaptureStart::blocker(const ChannelSelection& channels, const QList<StreamSignal>& levels) {
    if (channels.isEmpty()) return StartBlocker::noChannelSelected();
    const QStringList selected = channels.streams();
    bool anySelected = false;
    for (const StreamSignal& s : levels) {
        if (!selected.contains(s.stream)) continue;
        anySelected = true;
        if (s.hasSignal) return std::nullopt;
    }
    // No level entry for a selected stream means its sound is unknown, which is not the same as
    // silent, so nothing is blocked.
    if (!anySelected) return std::nullopt;
    QStringList names;
    for (const StreamSignal& s : levels)
        if (!selected.contains(s.stream) && s.hasSignal) names << s.stream;
    return StartBlocker::selectedChannelsSilent(names);
}

ChannelSelection CaptureStart::droppingSilentChannels(const ChannelSelection& channels, const QList<StreamSignal>& levels) {
    QSet<QString> silent;
    for (const StreamSignal& s : levels)
        if (!s.hasSignal) silent.insert(s.stream);
    const bool anySignal = std::any_of(levels.begin(), levels.end(), [](const StreamSignal& s) { return s.hasSignal; });
    if (silent.isEmpty() || !anySignal) return channels;
    const bool micSilent = silent.contains(QStringLiteral("mic"));
    const bool sysSilent = silent.contains(QStringLiteral("sys"));
    ChannelSelection out = channels;
    // With both channels on, sys silent and mic sounding, system becomes true && (false || false),
    // so it goes off. With mic off it stays on.
    if (sysSilent) out.system = channels.system && (!channels.mic || micSilent);
    else out.mic = channels.mic && (!channels.system || !micSilent);
    return out;
}

} // namespace vt
