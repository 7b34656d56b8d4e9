#include "Platform/Audio/QtPreviewPlayback.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

namespace vt {

// The sink's view of the composition: float frames straight from the reader. Once
// detached (its sink let go) it hands out nothing more.
class QtPreviewPlayback::Source : public QIODevice {
public:
    explicit Source(CompositionReader& reader) : reader_(&reader) {}
    void detach() { reader_ = nullptr; }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        const qint64 left = reader_ ? reader_->length() - reader_->position() : 0;
        return left * qint64(sizeof(float)) + QIODevice::bytesAvailable();
    }
    bool atEnd() const override { return !reader_ || reader_->position() >= reader_->length(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 frames = maxSize / qint64(sizeof(float));
        if (frames <= 0 || !reader_) return 0;
        return reader_->read(reinterpret_cast<float*>(data), frames) * qint64(sizeof(float));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    CompositionReader* reader_;
};

QtPreviewPlayback::QtPreviewPlayback(const AudioDecoding& decoding, AudioComposition composition,
                                     QAudioDevice device, QObject* parent)
    : PreviewPlayback(parent), reader_(decoding, std::move(composition)), device_(std::move(device)) {
    ticker_.setInterval(100);
    connect(&ticker_, &QTimer::timeout, this, [this] { emit tick(position()); });
}

QtPreviewPlayback::~QtPreviewPlayback() {
    ticker_.stop();
    releaseSink();
}

void QtPreviewPlayback::startSink() {
    QAudioFormat format;
    format.setSampleRate(AudioComposition::timescale);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    source_ = std::make_unique<Source>(reader_);
    source_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device_, format);
    sink_->setBufferSize(AudioComposition::timescale / 5 * int(sizeof(float))); // 0.2 s
    connect(sink_, &QAudioSink::stateChanged, this, &QtPreviewPlayback::onStateChanged);
    startFrame_ = reader_.position();
    sink_->start(source_.get());
}

void QtPreviewPlayback::releaseSink() {
    if (!sink_) return;
    disconnect(sink_, nullptr, this, nullptr);
    if (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState) sink_->suspend();
    source_->detach();
    // Qt runs the event loop while it stops a sink and lets the sound server's stream go:
    // done here, the window's next input (the release that ends a click) would be handled
    // before this call returns. A stream stopped and started again in place also stalls, so
    // every start gets a fresh sink and the old one goes, with its source, at the loop's next turn.
    QTimer::singleShot(0, [sink = sink_, source = source_.release()] {
        delete sink;
        delete source;
    });
    sink_ = nullptr;
}

double QtPreviewPlayback::position() const {
    const qint64 played = sink_ && sink_->state() != QAudio::StoppedState
                              ? qint64(double(sink_->processedUSecs()) * AudioComposition::timescale / 1e6)
                              : 0;
    return AudioComposition::seconds(std::min(startFrame_ + played, reader_.length()));
}

QCoro::Task<void> QtPreviewPlayback::seek(double seconds) {
    const bool wasPlaying = playing_;
    releaseSink(); // drop what the sink still holds of the old position
    reader_.seek(AudioComposition::units(seconds));
    startFrame_ = reader_.position();
    finished_ = false;
    if (wasPlaying) {
        playing_ = false;
        play();
    }
    co_return;
}

void QtPreviewPlayback::play() {
    if (playing_) return;
    playing_ = true;
    if (sink_ && sink_->state() == QAudio::SuspendedState) {
        sink_->resume();
    } else {
        releaseSink();
        startSink();
    }
    ticker_.start();
}

void QtPreviewPlayback::pause() {
    if (!playing_) return;
    playing_ = false;
    ticker_.stop();
    if (sink_ && (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState)) sink_->suspend();
}

void QtPreviewPlayback::onStateChanged() {
    // Idle with the reader at its end: everything was handed out and played.
    if (sink_ && sink_->state() == QAudio::IdleState && reader_.position() >= reader_.length() && playing_ &&
        !finished_) {
        finished_ = true;
        playing_ = false;
        ticker_.stop();
        emit tick(position());
        // Without a sink nothing counts as played: the position stays at the end rather than
        // falling back to where this playing began.
        startFrame_ = reader_.position();
        releaseSink();
        emit finished();
    }
}

std::shared_ptr<PreviewPlayback> QtPreviewPlaybackFactory::make(AudioComposition composition) {
    return std::make_shared<QtPreviewPlayback>(decoding_, std::move(composition), QMediaDevices::defaultAudioOutput());
}

} // namespace vt
