#pragma once

#include "VellumtapeCore/Composition/AudioComposition.h"

#include <QObject>

#include <qcorotask.h>

#include <memory>

namespace vt {

// One loaded composition ready to play: what the preview player needs of the platform's
// audio output. The platform layer plays through Qt Multimedia; tests use a fake.
class PreviewPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PreviewPlayback() override = default;

    // Moves to `seconds` from the composition's start (not clamped) and finishes when the
    // new position is in place.
    virtual QCoro::Task<void> seek(double seconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;

signals:
    // Every 0.1 s of playback: the position in seconds from the composition's start.
    void tick(double time);
    // Playback reached the end of the composition.
    void finished();
};

class PreviewPlaybackFactory {
public:
    virtual ~PreviewPlaybackFactory() = default;
    virtual std::shared_ptr<PreviewPlayback> make(AudioComposition composition) = 0;
};

} // namespace vt
