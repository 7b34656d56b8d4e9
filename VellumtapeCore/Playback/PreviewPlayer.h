#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Composition/AudioComposition.h"
#include "VellumtapeCore/Playback/PreviewPlayback.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// Plays one window of stored or picked audio for a set of streams and reports the position
// in the window's time base (composition time 0 = the window's lower bound) about ten times
// a second. The newest play or stop wins: every call bumps a generation counter, and a play
// that finds the counter moved after one of its waits does nothing more. Main thread only.
class PreviewPlayer : public QObject {
    Q_OBJECT
public:
    using Compose = std::function<QCoro::Task<AudioComposition>(TimeRange window, QStringList streams)>;

    PreviewPlayer(Compose compose, std::shared_ptr<PreviewPlaybackFactory> output, QObject* parent = nullptr);
    ~PreviewPlayer() override;

    // The composition function, also for callers that want the audio without playing it.
    const Compose& compose() const { return compose_; }

    // Plays from `from` (window time base). The same window and streams again only seek;
    // anything else composes anew. Never fails: a failing compose plays nothing.
    QCoro::Task<void> play(double from, TimeRange window, QStringList streams);
    void stop();

    bool isLoaded() const { return bool(player_); }
    std::optional<TimeRange> window() const { return window_; }
    const QStringList& streams() const { return streams_; }
    quint64 generation() const { return generation_; }

signals:
    // The position in the window's time base, about ten times a second while playing.
    void ticked(double position);
    // The window played to its end (the player has stopped).
    void finished();

private:
    void detach();

    Compose compose_;
    std::shared_ptr<PreviewPlaybackFactory> output_;
    std::shared_ptr<PreviewPlayback> player_;
    QMetaObject::Connection observer_;
    QMetaObject::Connection endObserver_;
    std::optional<TimeRange> window_;
    QStringList streams_;
    quint64 generation_ = 0;
};

} // namespace vt
