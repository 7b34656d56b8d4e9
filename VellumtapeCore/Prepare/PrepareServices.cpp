#include "VellumtapeCore/Prepare/PrepareServices.h"

#include "VellumtapeCore/Support/Error.h"

namespace vt {

// What is not offered is never asked for; these answers are for a caller that asks anyway.

QCoro::Task<MeetingEventLookup> PrepareServices::loadEvents(TimeRange) {
    co_return MeetingEventLookup::of(MeetingEventLookup::Kind::unavailable);
}

QCoro::Task<TranscriptTrack> PrepareServices::loadTranscript(TimeRange) { co_return TranscriptTrack(); }

QCoro::Task<QList<PreviewLine>> PrepareServices::transcribePreview(AudioComposition, TimeRange) {
    co_return QList<PreviewLine>();
}

QCoro::Task<std::optional<QString>> PrepareServices::selfEmail() { co_return std::nullopt; }

QCoro::Task<void> PrepareServices::saveAudio(QList<TimeRange>, ChannelSelection, QString, std::shared_ptr<WorkProgress>) {
    throw CancelledError();
    co_return;
}

QCoro::Task<void> PrepareServices::uploadToDebrief(QString, QString) {
    throw CancelledError();
    co_return;
}

} // namespace vt
