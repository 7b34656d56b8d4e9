#include "Audio/QtSessionPlayer.h"

#include "Audio/FfmpegAudioDecoder.h"
#include "Audio/FfmpegAudioMedia.h"

#include <QMediaDevices>

#include <algorithm>

namespace vt {

QtSessionPlayer::QtSessionPlayer(const AudioDecoding& decoding, const QString& path, double duration)
    : duration_(duration) {
    AudioComposition composition;
    composition.track(composition.addTrack()).insert(path, 0, AudioComposition::units(duration), 0);
    playback_ = std::make_unique<QtPreviewPlayback>(decoding, std::move(composition), QMediaDevices::defaultAudioOutput());
    QObject::connect(playback_.get(), &PreviewPlayback::finished, playback_.get(), [this] { playing_ = false; });
}

QtSessionPlayer::~QtSessionPlayer() = default;

double QtSessionPlayer::currentTime() const { return std::min(playback_->position(), duration_); }

void QtSessionPlayer::setCurrentTime(double seconds) {
    auto done = playback_->seek(std::clamp(seconds, 0.0, duration_)); // completes at once
    static_cast<void>(done);
}

void QtSessionPlayer::play() {
    if (currentTime() >= duration_) setCurrentTime(0);
    playing_ = true;
    playback_->play();
}

void QtSessionPlayer::pause() {
    playing_ = false;
    playback_->pause();
}

void QtSessionPlayer::stop() {
    playing_ = false;
    playback_->pause();
}

SessionPlayerFactory QtSessionPlayer::factory() {
    return [](const QString& path) -> std::unique_ptr<SessionAudioPlayer> {
        const auto duration = FfmpegAudioMedia::shared().audioDuration(path);
        if (!duration || !(*duration > 0)) return nullptr;
        return std::make_unique<QtSessionPlayer>(FfmpegAudioDecoder::shared(), path, *duration);
    };
}

} // namespace vt
