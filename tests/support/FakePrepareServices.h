/*
 * Stands in for the services behind a PrepareModel by forwarding calls to callables and objects
 * that a test assigns. Whether an optional service is offered is read from the same member that
 * answers it, so assigning `events` both makes hasEvents() true and supplies loadEvents(). Members
 * are looked up at each call, so a test may set or replace them after the model is built.
 */
#pragma once

#include "VellumtapeCore/CaptureFlow/DebriefUpload.h"
#include "VellumtapeCore/Prepare/PrepareServices.h"
#include "VellumtapeCore/Support/Error.h"

#include <functional>
#include <memory>

namespace vt::test {

// Range window services a test fills in: what is left empty is not offered (levels and
// pending chunks answer nothing, the preview's composer cancels, no e-mail is stored).
struct FakePrepareServices final : PrepareServices {
    std::function<QCoro::Task<QList<PrepareModel::Lane>>(TimeRange)> levels;
    std::function<QCoro::Task<std::optional<QList<float>>>(ChunkFile)> pending;
    std::function<QCoro::Task<AudioComposition>(TimeRange, QStringList)> composer;
    std::function<QCoro::Task<MeetingEventLookup>(TimeRange)> events;
    std::function<QCoro::Task<TranscriptTrack>(TimeRange)> transcript;
    std::function<QCoro::Task<QList<PreviewLine>>(AudioComposition, TimeRange)> preview;
    std::function<QCoro::Task<std::optional<QString>>()> email;
    std::function<QCoro::Task<void>(QList<TimeRange>, ChannelSelection, QString, std::shared_ptr<WorkProgress>)> save;
    std::shared_ptr<const UnfinishedSaves> saves;
    // An object rather than a callable: null means that uploading is not offered.
    std::shared_ptr<DebriefUpload> debrief;
    std::function<void(PrepareModel::Outcome)> committed;
    std::function<void()> closing;
    std::function<void()> reauth;

    QCoro::Task<QList<PrepareModel::Lane>> loadLevels(TimeRange bounds) override {
        if (levels) return levels(bounds);
        return answer(QList<PrepareModel::Lane>());
    }
    QCoro::Task<std::optional<QList<float>>> fillPending(ChunkFile chunk) override {
        if (pending) return pending(std::move(chunk));
        // No value at all, which a caller can tell apart from a list that holds no levels.
        return answer(std::optional<QList<float>>());
    }
    QCoro::Task<AudioComposition> compose(TimeRange window, QStringList streams) override {
        if (composer) return composer(window, std::move(streams));
        return cancelled<AudioComposition>();
    }
    bool hasEvents() const override { return bool(events); }
    // Has no fallback: calling an empty std::function throws std::bad_function_call, so
    // hasEvents() must be true first. The transcript, preview and save calls depend on their own
    // queries in the same way.
    QCoro::Task<MeetingEventLookup> loadEvents(TimeRange bounds) override { return events(bounds); }
    void requestCalendarReauth() override {
        if (reauth) reauth();
    }
    bool hasTranscript() const override { return bool(transcript); }
    QCoro::Task<TranscriptTrack> loadTranscript(TimeRange bounds) override { return transcript(bounds); }
    bool canTranscribePreview() const override { return bool(preview); }
    QCoro::Task<QList<PreviewLine>> transcribePreview(AudioComposition audio, TimeRange window) override {
        return preview(std::move(audio), window);
    }
    // The qualified name calls the base class's version directly; an unqualified call would come
    // back here and recurse without end.
    QCoro::Task<std::optional<QString>> selfEmail() override { return email ? email() : PrepareServices::selfEmail(); }
    bool canSaveAudio() const override { return bool(save); }
    QCoro::Task<void> saveAudio(QList<TimeRange> pieces, ChannelSelection channels, QString path,
                                std::shared_ptr<WorkProgress> progress) override {
        return save(std::move(pieces), channels, std::move(path), std::move(progress));
    }
    std::shared_ptr<const UnfinishedSaves> unfinishedSaves() const override { return saves; }
    bool canUploadToDebrief() const override { return bool(debrief); }
    QCoro::Task<void> uploadToDebrief(QString path, QString title) override {
        // Dereferences the pointer unchecked, so canUploadToDebrief() must hold before this is
        // called.
        return debrief->send(std::move(path), std::move(title));
    }
    void commit(PrepareModel::Outcome outcome) override {
        if (committed) committed(std::move(outcome));
    }
    void closed() override {
        if (closing) closing();
    }

private:
    template <typename T> static QCoro::Task<T> answer(T value) { co_return value; }
    // The co_return is never reached, but it makes this function a coroutine. Without it the
    // exception would leave the call itself; with it the task carries the exception to whoever
    // awaits it.
    template <typename T> static QCoro::Task<T> cancelled() {
        throw CancelledError();
        co_return T();
    }
};

// The fake behind a model built over one.
inline FakePrepareServices& fakeServices(const PrepareModel& model) {
    // The cast is unchecked, so the model must have been built over a FakePrepareServices; with
    // another implementation the behaviour is undefined.
    return static_cast<FakePrepareServices&>(model.services());
}

} // namespace vt::test
