#pragma once

#include "VellumtapeCore/Audio/AudioDecoding.h"
#include "VellumtapeCore/Composition/CompositionReader.h"
#include "VellumtapeCore/Playback/PreviewPlayback.h"

#include <QAudioDevice>
#include <QIODevice>
#include <QPointer>
#include <QTimer>

#include <memory>

class QAudioSink;

namespace vt {

// Plays a composition through Qt Multimedia: a QAudioSink (48 kHz mono float) pulls from
// the composition reader on the main thread. Ticks every 0.1 s while playing; `finished`
// once the reader is exhausted and the sink has drained. Each start (a play from a stop,
// a seek while playing) gets a fresh sink; a sink is let go at the event loop's next turn.
class QtPreviewPlayback : public PreviewPlayback {
    Q_OBJECT
public:
    QtPreviewPlayback(const AudioDecoding& decoding, AudioComposition composition, QAudioDevice device,
                      QObject* parent = nullptr);
    ~QtPreviewPlayback() override;

    QCoro::Task<void> seek(double seconds) override;
    void play() override;
    void pause() override;

    double position() const; // seconds from the composition's start, as handed to the sink

private:
    class Source;
    void onStateChanged();
    void startSink();
    void releaseSink();

    CompositionReader reader_;
    QAudioDevice device_;
    std::unique_ptr<Source> source_;
    QAudioSink* sink_ = nullptr; // owned; deleted by releaseSink
    QTimer ticker_;
    qint64 startFrame_ = 0; // reader position when the sink last started
    bool playing_ = false;
    bool finished_ = false;
};

// Makes QtPreviewPlayback objects for the default output device (or a given one).
class QtPreviewPlaybackFactory : public PreviewPlaybackFactory {
public:
    explicit QtPreviewPlaybackFactory(const AudioDecoding& decoding) : decoding_(decoding) {}
    std::shared_ptr<PreviewPlayback> make(AudioComposition composition) override;

private:
    const AudioDecoding& decoding_;
};

} // namespace vt
