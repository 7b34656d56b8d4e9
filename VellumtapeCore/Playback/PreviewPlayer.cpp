/*
 * Loads a composed window into a playback object, or reuses the loaded one, and translates between
 * window time and composition time. Both waits, for composing and for seeking, are followed by a
 * generation check before anything is touched.
 */
#include "VellumtapeCore/Playback/PreviewPlayer.h"

#include "VellumtapeCore/Support/LifetimeGuard.h"

namespace vt {

PreviewPlayer::PreviewPlayer(Compose compose, std::shared_ptr<PreviewPlaybackFactory> output, QObject* parent)
    : QObject(parent), compose_(std::move(compose)), output_(std::move(output)) {}

PreviewPlayer::~PreviewPlayer() { detach(); }

void PreviewPlayer::detach() {
    // The connections go first, so nothing the playback emits while pausing reaches this player.
    QObject::disconnect(observer_);
    QObject::disconnect(endObserver_);
    observer_ = {};
    endObserver_ = {};
    if (player_) player_->pause();
    player_.reset();
    window_.reset();
    streams_.clear();
}

void PreviewPlayer::stop() {
    ++generation_;
    detach();
}

QCoro::Task<void> PreviewPlayer::play(double from, TimeRange w, QStringList s) {
    const LifetimeGuard alive(this);
    ++generation_;
    if (player_ && window_ && *window_ == w && streams_ == s) {
        const quint64 token = generation_;
        auto player = player_;
        // With a window starting at 30, playing from 42.5 seeks to 12.5; a tick at 13 is reported
        // as 43.
        co_await player->seek(from - w.lower);
        if (alive && generation_ == token && player_ == player) player->play();
        co_return;
    }
    stop();
    // Taken after stop(), which bumps the counter again; an earlier token would never match.
    const quint64 token = generation_;
    AudioComposition composition;
    try {
        Compose compose = compose_; // the player may go away while this waits
        composition = co_await compose(w, s);
    } catch (...) {
        co_return; // nothing plays, nothing is reported
    }
    if (!alive || generation_ != token) co_return;

    auto player = output_->make(std::move(composition));
    player_ = player;
    window_ = w;
    streams_ = s;
    observer_ = connect(player.get(), &PreviewPlayback::tick, this, [this, w](double p) {
        if (window_) emit ticked(w.lower + p);
    });
    endObserver_ = connect(player.get(), &PreviewPlayback::finished, this, [this] {
        // The playback object is still emitting: let it go only after the event loop turns.
        QMetaObject::invokeMethod(this, [keep = player_] {}, Qt::QueuedConnection);
        // Stopping before the signal lets a receiver start a new play without having it stopped
        // here.
        stop();
        emit finished();
    });
    co_await player->seek(from - w.lower);
    if (alive && generation_ == token) player->play();
}

} // namespace vt
