#include "Platform/Audio/AacFileWriter.h"

#include "Platform/Audio/AacEncoder.h"
#include "Platform/Audio/AacTrackFile.h"
#include "Platform/Audio/FragmentedChunkFinisher.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace vt {

AacFileWriter::AacFileWriter(const QString& path, Kind kind, std::optional<AacEncoder::Coding> coding)
    : path_(path), kind_(kind) {
    try {
        encoder_ = std::make_unique<AacEncoder>(
            [this](AVPacket* packet) { file_->write(packet); }, 0,
            coding.value_or(kind == Kind::chunk ? AacEncoder::Coding::averageRate : AacEncoder::Coding::fixedQuality));
        file_ = std::make_unique<AacTrackFile>(path, encoder_->context(),
                                               kind == Kind::chunk ? AacTrackFile::Layout::fragmented
                                                                   : AacTrackFile::Layout::plain);
    } catch (...) {
        finished_ = true;
        throw;
    }
}

AacFileWriter::~AacFileWriter() {
    if (finished_) return;
    try {
        finish();
    } catch (...) {
        // Released without finishing: completing the file is best effort and silent.
    }
}

void AacFileWriter::write(const float* samples, qint64 frames) {
    if (finished_ || drained_) throwAudioFileError(AudioFileError::writing, QStringLiteral("file already finished"));
    if (!samples || frames <= 0) return;
    encoder_->write(samples, frames);
    framesWritten_ += frames;
    file_->throwIfFailed();
}

qint64 AacFileWriter::durableFrames() const {
    // The first packet on disk is the encoder's priming, not audio.
    const qint64 samples = file_ ? file_->durableSamples() - AacEncoder::frameSize : 0;
    return std::clamp<qint64>(samples, 0, framesWritten_);
}

bool AacFileWriter::isGone() const { return file_ && file_->isUnlinked(); }

void AacFileWriter::finish() {
    if (finished_) return;
    if (kind_ == Kind::plain) finished_ = true; // one attempt only: a failed trailer is not written twice
    if (!drained_) {
        drained_ = true;
        if (kind_ == Kind::chunk) {
            const qint64 rest = framesWritten_ % AacEncoder::frameSize;
            if (rest != 0) {
                const std::vector<float> silence(size_t(AacEncoder::frameSize - rest), 0.0f);
                encoder_->write(silence.data(), qint64(silence.size()));
                framesWritten_ += qint64(silence.size());
            }
        }
        encoder_->flush();
    }
    // A chunk whose last fragments the disk refused keeps them and tries again when called
    // again (its writer does so once there is room).
    file_->finish();
    if (kind_ == Kind::chunk && file_->isUnlinked()) {
        // Deleted while it was written: nothing is left to finish, and the name may be
        // another file's by now.
        finished_ = true;
        return;
    }
    if (kind_ == Kind::chunk) {
        FragmentedChunkFinisher::FinishReport report;
        // From what this writer gave it: a stream copy, nothing decoded.
        switch (FragmentedChunkFinisher::finishWritten(*file_, &report)) {
        case FragmentedChunkFinisher::Finished::done: break;
        case FragmentedChunkFinisher::Finished::unreadable: QFile::remove(path_); break; // no audio in it at all
        case FragmentedChunkFinisher::Finished::noRoom:
        case FragmentedChunkFinisher::Finished::failed: throwAudioFileError(AudioFileError::finishing, path_ + QStringLiteral(": ") + report.reason);
        }
    }
    finished_ = true;
}

AudioFileOpener AacFileWriter::opener() {
    return [](const QString& path) -> std::unique_ptr<AudioFileSink> {
        return std::make_unique<AacFileWriter>(path, Kind::chunk);
    };
}

UnfinishedChunk::Result AacFileWriter::finishUnfinished(const QString& path, const AudioDecoding& decoding) {
    FragmentedChunkFinisher::FinishReport report;
    switch (FragmentedChunkFinisher::finishFragments(path, &report)) {
    case FragmentedChunkFinisher::Finished::unreadable: return {UnfinishedChunk::Outcome::unreadable, report.reason};
    case FragmentedChunkFinisher::Finished::noRoom: return {UnfinishedChunk::Outcome::noRoom, report.reason};
    case FragmentedChunkFinisher::Finished::failed: return {UnfinishedChunk::Outcome::failed, report.reason};
    case FragmentedChunkFinisher::Finished::done: break;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (!report.levels) {
        // Finished before: a sidecar of its length stays; any other is made again from its audio.
        if (LevelSidecar::read(url)) return {UnfinishedChunk::Outcome::finished, {}};
        if (const auto computed = LevelSidecar::compute(url, decoding)) report.levels = computed;
    }
    // The levels of what the finished file holds, as decoded: one value per second of it.
    LevelSidecar::remove(url);
    if (report.levels) {
        try {
            LevelSidecar::write(*report.levels, url);
        } catch (const std::exception&) {
            // Without a sidecar the chunk's levels are read from its audio when needed.
        }
    }
    QString note;
    if (report.skipped > 0)
        note = QStringLiteral("손상되었거나 없는 프레임 %1개(%2초)를 무음으로 채움")
                   .arg(report.skipped)
                   .arg(double(report.skipped) * AacEncoder::frameSize / AacEncoder::sampleRate, 0, 'f', 2);
    return {UnfinishedChunk::Outcome::finished, note};
}

UnfinishedChunk::Finisher AacFileWriter::finisher(const AudioDecoding& decoding) {
    return [&decoding](const QString& path) { return finishUnfinished(path, decoding); };
}

} // namespace vt
