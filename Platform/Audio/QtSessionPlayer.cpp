#include "Platform/Audio/QtSessionPlayer.h"

#include "VellumtapeCore/Composition/AudioMedia.h"

#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

namespace vt {

QtSessionPlayer::QtSessionPlayer(const AudioDecoding& decoding, const QString& path, double duration)
    : decoding_(decoding), path_(path), duration_(duration) {}

QtSessionPlayer::~QtSessionPlayer() = default;

double QtSessionPlayer::currentTime() const {
    return playback_ ? std::min(playback_->position(), duration_) : position_;
}

void QtSessionPlayer::setCurrentTime(double seconds) {
    const double to = std::clamp(seconds, 0.0, duration_);
    // Moving a live playback would stop and start its stream in place, which runs the
    // event loop as well and leaves the restarted stream stalled: a move while playing
    // plays on from a fresh playback instead.
    const bool wasPlaying = playback_ && playing_;
    release();
    position_ = to;
    if (wasPlaying) play();
}

void QtSessionPlayer::play() {
    if (currentTime() >= duration_) setCurrentTime(0);
    if (!playback_) {
        AudioComposition composition;
        composition.track(composition.addTrack()).insert(path_, 0, AudioComposition::units(duration_), 0);
        playback_ = std::make_unique<QtPreviewPlayback>(decoding_, std::move(composition), QMediaDevices::defaultAudioOutput());
        // At the end the reader has already closed its file; the sink stays until a pause.
        QObject::connect(playback_.get(), &PreviewPlayback::finished, playback_.get(), [this] { playing_ = false; });
        auto done = playback_->seek(position_); // completes at once
        static_cast<void>(done);
    }
    playing_ = true;
    playback_->play();
}

void QtSessionPlayer::pause() {
    playing_ = false;
    release();
}

void QtSessionPlayer::stop() {
    playing_ = false;
    release();
}

void QtSessionPlayer::release() {
    if (!playback_) return;
    position_ = currentTime();
    playback_->pause();
    // Qt runs the event loop while it lets the sound server's stream go: destroyed here,
    // the playback would hand the window its next input (the release that ends a press on
    // the playback bar) before this pause returns to it. It goes at the loop's next turn.
    QtPreviewPlayback* old = playback_.release();
    QObject::disconnect(old, nullptr, nullptr, nullptr);
    QTimer::singleShot(0, [old] { delete old; });
}

SessionPlayerFactory QtSessionPlayer::factory(const AudioMedia& media, const AudioDecoding& decoding) {
    return [&media, &decoding](const QString& path) -> std::unique_ptr<SessionAudioPlayer> {
        const auto duration = media.audioDuration(path);
        if (!duration || !(*duration > 0)) return nullptr;
        return std::make_unique<QtSessionPlayer>(decoding, path, *duration);
    };
}

} // namespace vt
