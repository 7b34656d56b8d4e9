/*
 * Holds the level lanes and the channel choice, and derives two kinds of results from them.
 * deriveSignals measures each lane over the selected pieces, while rebuildDerived finds speech and
 * recorded spans over the strip's bounds. New lanes refresh both, a new channel choice only the
 * second, and scheduleSignals delays the first so that a burst of requests is measured once.
 * Chunks filled in later go through setLanes as well, so the results follow them.
 */
#include "VellumtapeCore/Prepare/PrepareSources.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Prepare/CaptureStart.h"
#include "VellumtapeCore/Prepare/PrepareSelection.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vt {

const char* const PrepareSources::channelsKey = "capture.channels";

PrepareSources::PrepareSources(const PrepareSelection& selection, std::shared_ptr<PrepareServices> services,
                               Preferences& preferences, bool isUpload, bool isSample, QObject* parent)
    : QObject(parent), selection_(selection), services_(std::move(services)), preferences_(preferences),
      isUpload_(isUpload), isSample_(isSample), channels_(loadChannels(preferences)) {
    signalsDebounce_.setSingleShot(true);
    signalsDebounce_.setTimerType(Qt::PreciseTimer);
    signalsDebounce_.setInterval(signalsDelayMs);
    connect(&signalsDebounce_, &QTimer::timeout, this, &PrepareSources::deriveSignals);
}

void PrepareSources::setChannels(const ChannelSelection& channels) {
    if (channels == channels_) return;
    channels_ = channels;
    emit channelsChanged();
    // The signals need no refresh here, since they are measured for every lane whether its channel
    // is chosen or not. Listeners to channelsChanged run before this and still see the old
    // segments; derivedChanged tells when the new ones are in.
    rebuildDerived();
    // A sample window leaves the stored choice as it was.
    if (!isSample_) saveChannels(preferences_, channels_);
}

QStringList PrepareSources::usedStreams() const {
    if (isUpload_) return {QStringLiteral("file")};
    return channels_.streams();
}

std::optional<StreamSignal> PrepareSources::signal(const QString& stream) const {
    for (const StreamSignal& s : signals_)
        if (s.stream == stream) return s;
    return std::nullopt;
}

void PrepareSources::setLanes(QList<PrepareLane> lanes) {
    lanes_ = std::move(lanes);
    emit lanesChanged();
    deriveSignals();
    rebuildDerived();
}

void PrepareSources::scheduleSignals() { signalsDebounce_.start(); }

// Brings a delayed measurement forward for a caller that needs current signals now; with none
// waiting it does nothing.
void PrepareSources::flushSignals() {
    if (!signalsDebounce_.isActive()) return;
    signalsDebounce_.stop();
    deriveSignals();
}

void PrepareSources::deriveSignals() {
    QList<StreamSignal> out;
    out.reserve(lanes_.size());
    for (const PrepareLane& lane : lanes_) {
        double weighted = 0;
        double total = 0;
        bool any = false;
        bool measuring = false;
        for (const TimeRange& r : selection_.selections()) {
            const StreamScan scan = lane.track.scan(r);
            // Each piece weighs by its length: 10 s at 0.5 and 30 s at 0.1 give 8 / 40 = 0.2, not
            // the plain mean of 0.3.
            weighted += r.length() * scan.audibleRatio;
            total += r.length();
            any = any || scan.hasSignal;
            measuring = measuring || scan.measuring;
        }
        // Without any selected length the ratio is 0 instead of a division by zero.
        const double ratio = std::clamp(total > 0 ? weighted / total : 0.0, 0.0, 1.0);
        out.append(StreamSignal(lane.id, ratio, any, measuring));
    }
    signals_ = std::move(out);
    emit signalsChanged();
}

void PrepareSources::rebuildDerived() {
    QList<LevelTrack> used;
    QList<TimeRange> spans;
    const QStringList streams = channels_.streams();
    for (const PrepareLane& lane : lanes_) {
        // Speech is sought only in the chosen streams, but the recorded spans below come from
        // every lane, so switching a channel off does not change what counts as recorded. An
        // upload uses all its lanes, whatever the channel choice.
        if (isUpload_ || streams.contains(lane.id)) used.append(lane.track);
        spans.append(lane.track.recordedSpans());
    }
    detectedSegments_ = SpeechSegments::detect(used, selection_.geometry().bounds, speechThreshold, 3, 1);
    recordedSpans_ = LevelTrack::merged(spans);
    emit derivedChanged();
}

// Reads signals_, so the lanes have to be set and measured first. It acts a single time, so a
// silent channel that is switched on again later stays on.
void PrepareSources::dropSilentChannelsOnce() {
    if (isUpload_ || droppedSilentOnce_) return;
    droppedSilentOnce_ = true;
    const ChannelSelection kept = CaptureStart::droppingSilentChannels(channels_, signals_);
    // Passing through setChannels also stores the reduced choice, except in a sample window.
    if (kept != channels_) setChannels(kept);
}

void PrepareSources::firstLanesApplied() {
    if (firstLanesApplied_) return;
    firstLanesApplied_ = true;
    setLoadingLevels(false);
    dropSilentChannelsOnce();
}

// Loads the pending chunks one after another. The list of chunks is fixed at the start, while the
// lanes are read again for each result.
QCoro::Task<void> PrepareSources::fillPendingChunks(CancelToken token) {
    const LifetimeGuard alive(this);
    struct Pair {
        QString lane;
        ChunkFile chunk;
    };
    QList<Pair> pairs;
    for (const PrepareLane& lane : lanes_)
        for (const ChunkFile& chunk : lane.track.pending) pairs.append({lane.id, chunk});
    const double origin = selection_.selection().lower;
    // The chunks nearest the start of the selection come first: with the start at 1000, chunks at
    // 940, 1030 and 1120 load as 1030, 940, 1120. Chunks equally far away keep their lane order.
    std::stable_sort(pairs.begin(), pairs.end(), [origin](const Pair& a, const Pair& b) {
        return std::abs(a.chunk.start - origin) < std::abs(b.chunk.start - origin);
    });
    // The frame's own reference keeps the services alive while a load is waiting, even if this
    // object goes.
    const std::shared_ptr<PrepareServices> services = services_;
    for (const Pair& pair : pairs) {
        if (!alive || token.isCancelled() || finished_) co_return;
        auto filling = services->fillPending(pair.chunk);
        const std::optional<QList<float>> levels = co_await std::move(filling);
        if (!alive) co_return;
        // A chunk without levels stays pending and the next one is tried.
        if (!levels) continue;
        // Copied after the wait, because the lanes may have been replaced meanwhile; an older copy
        // would undo that change.
        QList<PrepareLane> lanes = lanes_;
        for (PrepareLane& lane : lanes) {
            if (lane.id != pair.lane) continue;
            lane.track.fill(pair.chunk, *levels);
            setLanes(std::move(lanes));
            // The list being walked has just been moved away, so the loop has to end here.
            break;
        }
    }
}

// Both state flags change through here, so stateChanged is emitted only for a real change.
void PrepareSources::setFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    emit stateChanged();
}

void PrepareSources::setLoadingLevels(bool value) { setFlag(loadingLevels_, value); }

void PrepareSources::setExtendingBack(bool value) { setFlag(extendingBack_, value); }

ChannelSelection PrepareSources::loadChannels(const Preferences& preferences) {
    const auto data = preferences.dataValue(QString::fromLatin1(channelsKey));
    const auto stored = data ? ChannelSelection::fromJson(*data) : std::nullopt;
    if (!stored) return {true, true};
    // Keeps at least one channel on: a stored choice with both off comes back as both on, while
    // mic only or system only is returned unchanged.
    return {stored->mic || !stored->system, stored->system || !stored->mic};
}

void PrepareSources::saveChannels(Preferences& preferences, const ChannelSelection& channels) {
    preferences.set(QString::fromLatin1(channelsKey), channels.toJson());
}

} // namespace vt
