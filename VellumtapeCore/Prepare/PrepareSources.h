#pragma once

#include "VellumtapeCore/Audio/SpeechSegments.h"
#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Prepare/ChannelSelection.h"
#include "VellumtapeCore/Prepare/PrepareLane.h"
#include "VellumtapeCore/Prepare/StreamSignal.h"
#include "VellumtapeCore/Support/CancelToken.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

class Preferences;
class PrepareSelection;
class PrepareServices;

// The streams of a range window: which of them the capture uses (remembered between
// windows, unless it is the practice), one row of levels per stream, how much of the
// selection each one sounds in, and the spans recorded and spoken in. The signals
// follow the selection a moment later; the first levels drop a silent stream once.
class PrepareSources : public QObject {
    Q_OBJECT
public:
    static constexpr int signalsDelayMs = 120;
    static constexpr float speechThreshold = 0.0178f;
    static const char* const channelsKey; // "capture.channels"

    PrepareSources(const PrepareSelection& selection, std::shared_ptr<PrepareServices> services, Preferences& preferences,
                   bool isUpload, bool isSample, QObject* parent = nullptr);

    const ChannelSelection& channels() const { return channels_; }
    void setChannels(const ChannelSelection& channels);
    // The streams a preview plays and transcribes: the chosen channels, or the picked files.
    QStringList usedStreams() const;

    const QList<PrepareLane>& lanes() const { return lanes_; }
    void setLanes(QList<PrepareLane> lanes);
    // The lanes of the first load that is not overtaken: the loading ends, and a silent
    // stream of a rewind is dropped from the channels once.
    void firstLanesApplied();
    // Fills the lanes' pending chunks, nearest to the selection's start first.
    QCoro::Task<void> fillPendingChunks(CancelToken token);

    const QList<StreamSignal>& streamSignals() const { return signals_; }
    std::optional<StreamSignal> signal(const QString& stream) const;
    // The selection changed: the signals follow after `signalsDelayMs`.
    void scheduleSignals();
    // A pending recount of the signals happens now.
    void flushSignals();

    bool loadingLevels() const { return loadingLevels_; }
    void setLoadingLevels(bool value);
    bool extendingBack() const { return extendingBack_; }
    void setExtendingBack(bool value);

    const QList<TimeRange>& recordedSpans() const { return recordedSpans_; }
    const QList<SpeechSegment>& detectedSegments() const { return detectedSegments_; }

    // Nothing more is filled after the window has finished.
    void finish() { finished_ = true; }

    static ChannelSelection loadChannels(const Preferences& preferences);
    static void saveChannels(Preferences& preferences, const ChannelSelection& channels);

signals:
    void channelsChanged();
    void lanesChanged();
    void signalsChanged();
    void derivedChanged(); // recorded spans and detected speech
    void stateChanged();   // loading, extending

private:
    void deriveSignals();
    void rebuildDerived();
    void dropSilentChannelsOnce();
    void setFlag(bool& flag, bool value);

    const PrepareSelection& selection_;
    const std::shared_ptr<PrepareServices> services_;
    Preferences& preferences_;
    const bool isUpload_;
    const bool isSample_;

    ChannelSelection channels_;
    QList<PrepareLane> lanes_;
    QList<StreamSignal> signals_;
    bool loadingLevels_ = true;
    bool extendingBack_ = false;
    QList<TimeRange> recordedSpans_;
    QList<SpeechSegment> detectedSegments_;
    bool droppedSilentOnce_ = false;
    bool firstLanesApplied_ = false;
    bool finished_ = false;
    QTimer signalsDebounce_;
};

} // namespace vt
