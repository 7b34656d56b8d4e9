/*
 * Derives signal measurements and speech segments from the level lanes, and loads older history.
 * setLanes replaces the lanes and recomputes both; rebuildDerived also runs on a channel change
 * and finishes by regrouping the preview lines. extendBack widens the bounds first, then loads
 * lanes for them, then fills pending chunks one by one, each filled chunk passing through setLanes
 * again. The awaiting code re-checks the model before it uses it.
 */
#include "RangeSelection/PrepareModel.h"

#include "Config/Preferences.h"
#include "RangeSelection/CaptureStart.h"
#include "RangeSelection/PrepareModelInternal.h"
#include "RangeSelection/PrepareServices.h"
#include "Support/KoreanParticle.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vt {

// ---------------------------------------------------------------- channels and levels

void PrepareModel::setChannels(const ChannelSelection& channels) {
    if (channels == channels_) return;
    channels_ = channels;
    emit channelsChanged();
    emit changed();
    // Only speech detection depends on the chosen channels; signals are measured for every lane,
    // so they need no update here.
    rebuildDerived();
    // Choices made in a sample are not written to the preferences, so they cannot replace the
    // stored ones.
    if (!isSample_) saveChannels(channels_);
}

std::optional<StreamSignal> PrepareModel::signal(const QString& stream) const {
    for (const StreamSignal& s : signals_)
        if (s.stream == stream) return s;
    return std::nullopt;
}

void PrepareModel::setLanes(QList<Lane> lanes) {
    lanes_ = std::move(lanes);
    emit lanesChanged();
    emit changed();
    deriveSignals();
    rebuildDerived();
}

void PrepareModel::scheduleSignals() { signalsDebounce_.start(); }

void PrepareModel::deriveSignals() {
    QList<StreamSignal> out;
    out.reserve(lanes_.size());
    for (const Lane& lane : lanes_) {
        double weighted = 0;
        double total = 0;
        bool any = false;
        bool measuring = false;
        for (const TimeRange& r : selections_) {
            const StreamScan scan = lane.track.scan(r);
            // Weighted by length, so a short piece cannot dominate: 10 seconds at 0.5 and 30
            // seconds at 0.1 give (5 + 3) / 40 = 0.2.
            weighted += r.length() * scan.audibleRatio;
            total += r.length();
            any = any || scan.hasSignal;
            measuring = measuring || scan.measuring;
        }
        // An empty selection has a total of 0 and yields 0 instead of a division by zero; the
        // clamp also catches rounding just outside 0 to 1.
        const double ratio = std::clamp(total > 0 ? weighted / total : 0.0, 0.0, 1.0);
        out.append(StreamSignal(lane.id, ratio, any, measuring));
    }
    signals_ = std::move(out);
    emit signalsChanged();
    emit changed();
}

void PrepareModel::rebuildDerived() {
    QList<LevelTrack> used;
    QList<TimeRange> spans;
    const QStringList streams = channels_.streams();
    for (const Lane& lane : lanes_) {
        // Speech is sought only in the lanes in use, but recorded spans come from all of them, so
        // switching a channel off does not make recorded time look like a gap.
        if (source_.isUpload() || streams.contains(lane.id)) used.append(lane.track);
        spans.append(lane.track.recordedSpans());
    }
    detectedSegments_ = SpeechSegments::detect(used, geometry_.bounds, speechThreshold, 3, 1);
    recordedSpans_ = LevelTrack::merged(spans);
    emit derivedChanged();
    // Has to come last, because it splits the detectedSegments_ set above.
    indexPreviewLines();
}

void PrepareModel::dropSilentChannelsOnce() {
    if (source_.isUpload() || droppedSilentOnce_) return;
    // Set whether or not a channel is dropped, so a channel the user switches on later is not
    // taken away again.
    droppedSilentOnce_ = true;
    const ChannelSelection kept = CaptureStart::droppingSilentChannels(channels_, signals_);
    if (kept != channels_) setChannels(kept);
}

QCoro::Task<void> PrepareModel::fillPendingChunks(CancelToken token) {
    // The model can be destroyed while this member coroutine is suspended, so after an await it is
    // reached only through this pointer.
    QPointer<PrepareModel> self(this);
    struct Pair {
        QString lane;
        ChunkFile chunk;
    };
    // The work list is copied up front because lanes_ is replaced during the loop, which would
    // invalidate references into it.
    QList<Pair> pairs;
    for (const Lane& lane : lanes_)
        for (const ChunkFile& chunk : lane.track.pending) pairs.append({lane.id, chunk});
    // Chunks nearest the start of the selection come first: from 100, chunks starting at 40, 90
    // and 130 are filled in the order 90, 130, 40. The origin is read once, so later selection
    // changes do not reorder the work.
    const double origin = selection().lower;
    std::stable_sort(pairs.begin(), pairs.end(), [origin](const Pair& a, const Pair& b) {
        return std::abs(a.chunk.start - origin) < std::abs(b.chunk.start - origin);
    });
    const std::shared_ptr<PrepareServices> services = services_;
    for (const Pair& pair : pairs) {
        if (!self || token.isCancelled() || self->finished_) co_return;
        auto filling = services->fillPending(pair.chunk);
        const std::optional<QList<float>> levels = co_await std::move(filling);
        if (!self) co_return;
        // A chunk that yields no levels is passed over and the rest still get their turn.
        if (!levels) continue;
        // Taken afresh after the await and matched by id, so lanes replaced meanwhile are not
        // overwritten with an older copy; if the lane has gone, its levels are dropped.
        QList<Lane> lanes = self->lanes_;
        for (Lane& lane : lanes) {
            if (lane.id != pair.lane) continue;
            lane.track.fill(pair.chunk, *levels);
            self->setLanes(std::move(lanes));
            // Needed for more than speed: lanes has just been moved from, so the loop must not go
            // on over it.
            break;
        }
    }
}

std::optional<QString> PrepareModel::uploadDetail() const {
    // With fewer than two files there is no order, overlap or gap to explain.
    if (!source_.isUpload() || source_.plan.placements.size() < 2) return std::nullopt;
    QStringList lines;
    if (source_.plan.trackCount() >= 2) lines << QStringLiteral("같은 시각의 파일은 겹쳐서 섞습니다.");
    if (source_.plan.skipped > 60)
        lines << QStringLiteral("사이의 빈 ") + KoreanParticle::attach(durationText(source_.plan.skipped), KoreanParticle::Pair::topic) +
                     QStringLiteral(" 건너뜁니다.");
    // Only track 0 is listed, by offset, so files mixed in on other tracks do not appear in the
    // order line.
    QList<UploadLayout::Placement> first;
    for (const auto& p : source_.plan.placements)
        if (p.track == 0) first.append(p);
    std::stable_sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    QStringList names;
    for (const auto& p : first) names << QFileInfo(p.url.path()).fileName();
    // At most three names are shown: five files give the first three, an ellipsis and the count 5,
    // while mid simply returns what there is for a shorter list.
    QString order = QStringLiteral("순서: ") + names.mid(0, 3).join(QStringLiteral(" \u2192 "));
    if (names.size() > 3) order += QStringLiteral(" \u2192 \u2026 (%1개)").arg(names.size());
    lines << order;
    return lines.join(QLatin1Char('\n'));
}

ChannelSelection PrepareModel::loadChannels() {
    const auto data = Preferences::shared().dataValue(key(channelsKey));
    const auto stored = data ? ChannelSelection::fromJson(*data) : std::nullopt;
    if (!stored) return {true, true};
    // Keeps at least one channel on: a stored pair with both off comes back with both on, and a
    // pair with just one on is returned unchanged.
    return {stored->mic || !stored->system, stored->system || !stored->mic};
}

void PrepareModel::saveChannels(const ChannelSelection& channels) {
    Preferences::shared().set(key(channelsKey), channels.toJson());
}

// ---------------------------------------------------------------- older history

void PrepareModel::extendBack() {
    if (source_.isUpload() || !earliestArchived_) return;
    // Less than a second of older audio is not worth a reload: with a lower bound of 1000, an
    // archive starting at 999.5 changes nothing.
    if (!(*earliestArchived_ < geometry_.bounds.lower - 1)) return;
    if (extendingBack_) return;
    setExtendingBack(true);
    // Goes back one step but not past the archive. Supposing a step of 600 and an archive from
    // 200, a lower bound of 1000 moves to 400 and then to 200.
    const double newLower = std::max(*earliestArchived_, geometry_.bounds.lower - extensionStep);
    StripGeometry g = geometry_;
    g.extend(newLower);
    // Moved before setGeometry signals, so listeners find the allowed range already matching the
    // wider strip.
    floor_ = newLower;
    setGeometry(g);

    // An earlier fill works on lanes for the old bounds and must not go on beside the new load.
    if (fillTask_) fillTask_->cancel();
    fillTask_.emplace();
    // Loads the whole widened range, not just the added part, because setLanes replaces every
    // lane; the bounds passed in are therefore read after setGeometry.
    [](QPointer<PrepareModel> self, CancelToken token, std::shared_ptr<PrepareServices> services,
       TimeRange bounds) -> QCoro::Task<void> {
        auto loading = services->loadLevels(bounds);
        QList<Lane> lanes = co_await std::move(loading);
        if (!self || token.isCancelled() || self->finished_) co_return;
        self->setLanes(std::move(lanes));
        self->setExtendingBack(false);
        // Does nothing if lanes were applied before; it matters when the fill cancelled above had
        // not yet got that far.
        self->firstLanesApplied();
        if (self->previewEnabled_ && services->hasTranscript()) self->reloadTranscript();
        if (services->hasEvents()) {
            auto reload = self->reloadEvents(token);
            co_await std::move(reload);
            if (!self) co_return;
        }
        auto filling = self->fillPendingChunks(token);
        co_await std::move(filling);
    }(QPointer<PrepareModel>(this), fillTask_->token(), services_, geometry_.bounds);
}

void PrepareModel::setLoadingLevels(bool value) { setStateFlag(loadingLevels_, value); }

void PrepareModel::setExtendingBack(bool value) { setStateFlag(extendingBack_, value); }

// Call after setLanes, because dropping silent channels judges by the signals derived there.
void PrepareModel::firstLanesApplied() {
    if (firstLanesApplied_) return;
    firstLanesApplied_ = true;
    setLoadingLevels(false);
    dropSilentChannelsOnce();
}

} // namespace vt
