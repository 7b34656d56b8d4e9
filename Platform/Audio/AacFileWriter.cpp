#include "Audio/AacFileWriter.h"

#include "Audio/AacEncoder.h"
#include "Audio/AacTrackFile.h"

namespace vt {

AacFileWriter::AacFileWriter(const QString& path) : path_(path) {
    try {
        encoder_ = std::make_unique<AacEncoder>([this](AVPacket* packet) { file_->write(packet); });
        file_ = std::make_unique<AacTrackFile>(path, encoder_->context());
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
    if (finished_) throwAudioFileError(AudioFileError::writing, QStringLiteral("file already finished"));
    if (!samples || frames <= 0) return;
    encoder_->write(samples, frames);
    framesWritten_ += frames;
}

void AacFileWriter::finish() {
    if (finished_) return;
    finished_ = true; // one attempt only: a failed trailer is not written twice
    encoder_->flush();
    file_->finish();
}

AudioFileOpener AacFileWriter::opener() {
    return [](const QString& path) -> std::unique_ptr<AudioFileSink> { return std::make_unique<AacFileWriter>(path); };
}

} // namespace vt
