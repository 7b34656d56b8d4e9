#include "Audio/AacFileWriter.h"

#include "Audio/AacEncoder.h"
#include "Audio/AacTrackFile.h"
#include "Audio/FfmpegAudioDecoder.h"
#include "Audio/LevelSidecar.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace vt {

AacFileWriter::AacFileWriter(const QString& path, Kind kind) : path_(path), kind_(kind) {
    try {
        encoder_ = std::make_unique<AacEncoder>([this](AVPacket* packet) { file_->write(packet); });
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
    if (kind_ == Kind::chunk) {
        const auto finished = AacTrackFile::finishFragments(path_);
        if (finished == AacTrackFile::Finished::failed) throwAudioFileError(AudioFileError::finishing, path_);
        if (finished == AacTrackFile::Finished::unreadable) QFile::remove(path_); // no audio in it at all
    }
    finished_ = true;
}

AudioFileOpener AacFileWriter::opener() {
    return [](const QString& path) -> std::unique_ptr<AudioFileSink> {
        return std::make_unique<AacFileWriter>(path, Kind::chunk);
    };
}

UnfinishedChunk::Outcome AacFileWriter::finishUnfinished(const QString& path) {
    qint64 frames = -1;
    switch (AacTrackFile::finishFragments(path, &frames)) {
    case AacTrackFile::Finished::unreadable: return UnfinishedChunk::Outcome::unreadable;
    case AacTrackFile::Finished::failed: return UnfinishedChunk::Outcome::failed;
    case AacTrackFile::Finished::done: break;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const auto levels = LevelSidecar::read(url);
    const qint64 seconds = frames >= 0 ? (frames + sampleRate - 1) / sampleRate : -1;
    if (levels && (seconds < 0 || levels->size() == seconds)) return UnfinishedChunk::Outcome::finished;
    LevelSidecar::remove(url);
    if (const auto computed = LevelSidecar::compute(url, FfmpegAudioDecoder::shared())) {
        try {
            LevelSidecar::write(*computed, url);
        } catch (const std::exception&) {
            // Without a sidecar the chunk's levels are read from its audio when needed.
        }
    }
    return UnfinishedChunk::Outcome::finished;
}

UnfinishedChunk::Finisher AacFileWriter::finisher() { return &AacFileWriter::finishUnfinished; }

} // namespace vt
