#include "Capture/AudioChunkWriter.h"

#include "Audio/LevelSidecar.h"
#include "Logging/DebugLog.h"
#include "Preview/TranscriptSidecar.h"
#include "Support/SafeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vt {

namespace {

QString folderError(const QString& directory) {
    return AudioFileError(AudioFileError::folderCreation,
                          QStringLiteral("청크 폴더를 만들 수 없습니다 (") + directory + QLatin1Char(')'))
        .message();
}

} // namespace

const AudioFormat& AudioChunkWriter::targetFormat() {
    static const AudioFormat format{48000.0, 1};
    return format;
}

QString AudioChunkWriter::defaultFileName(double startSeconds) {
    const auto ms = static_cast<qint64>(startSeconds * 1000.0); // truncated towards zero
    return QStringLiteral("chunk-") + QString::number(ms) + QStringLiteral(".m4a");
}

AudioChunkWriter::AudioChunkWriter(QString directory, double chunkDuration, AudioFileOpener opener, FileNamer fileName)
    : directory_(std::move(directory)),
      chunkDuration_(chunkDuration),
      framesPerChunk_(static_cast<qint64>(chunkDuration * targetFormat().sampleRate)),
      opener_(std::move(opener)),
      fileName_(fileName ? std::move(fileName) : FileNamer(&AudioChunkWriter::defaultFileName)),
      clock_([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }),
      levels_(targetFormat().sampleRate),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("chunk-writer"))) {
    makeFolder(); // errors are met again when the first chunk opens
}

bool AudioChunkWriter::makeFolder() const {
    // The stream folder and the folder holding it are private (0700): recorded meetings.
    try {
        ensurePrivateFolder(QFileInfo(directory_).absolutePath());
        ensurePrivateFolder(directory_);
        return true;
    } catch (const Error&) {
        return false;
    }
}

AudioChunkWriter::~AudioChunkWriter() {
    // Let queued writes finish, then complete the open file without sidecar or callbacks.
    queue_->sync([this] {
        file_.reset();
        chunkPath_.reset();
    });
    queue_.reset();
}

void AudioChunkWriter::setClock(Clock clock) {
    queue_->sync([&] { clock_ = std::move(clock); });
}

void AudioChunkWriter::write(AudioBuffer buffer) {
    queue_->async([this, buffer = std::move(buffer)] { writeOnQueue(buffer); });
}

void AudioChunkWriter::closeChunk() {
    queue_->sync([this] { closeOnQueue(); });
}

void AudioChunkWriter::writeOnQueue(const AudioBuffer& buffer) {
    if (!file_) {
        try {
            openChunk();
        } catch (const Error& e) {
            recordFailure(e.message());
            return;
        }
    }
    try {
        file_->write(buffer.samples(), buffer.frameCount());
    } catch (const Error& e) {
        recordFailure(e.message());
        return;
    }
    framesInChunk_ += buffer.frameCount();
    if (buffer.samples()) levels_.add(buffer.samples(), buffer.frameCount(), 1);
    if (consecutiveFailures_ > 0) {
        const int failures = consecutiveFailures_;
        DebugLog::shared().record(QStringLiteral("청크 기록 회복 (") + QString::number(failures) +
                                  QStringLiteral("회 실패 후)"));
        consecutiveFailures_ = 0;
        if (failures >= persistentFailureCount && onRecovered) onRecovered();
    }
    if (framesInChunk_ >= framesPerChunk_) closeOnQueue();
}

void AudioChunkWriter::openChunk() {
    if (!makeFolder()) throw AudioFileError(AudioFileError::folderCreation, folderError(directory_));
    const QString path = QDir(directory_).filePath(fileName_(clock_()));
    chunkPath_ = path;
    levels_ = LevelAccumulator(targetFormat().sampleRate);
    file_ = opener_(path);
    if (!file_) throw AudioFileError(AudioFileError::fileCreation, QStringLiteral("오디오 파일을 만들 수 없습니다 (") + path + QLatin1Char(')'));
}

void AudioChunkWriter::recordFailure(const QString& message) {
    ++consecutiveFailures_;
    if (consecutiveFailures_ == 1 || consecutiveFailures_ == persistentFailureCount)
        DebugLog::shared().record(QStringLiteral("청크 기록 실패 ") + QString::number(consecutiveFailures_) +
                                  QStringLiteral("회: ") + message);
    if (consecutiveFailures_ == persistentFailureCount && onPersistentFailure) onPersistentFailure(message);
    // A damaged file is finished, and the next buffer starts a new one.
    closeOnQueue();
}

void AudioChunkWriter::closeOnQueue() {
    const QList<float> peaks = levels_.finish();
    std::optional<QUrl> closed;
    if (file_) {
        const QUrl url = QUrl::fromLocalFile(chunkPath_.value_or(QString()));
        if (chunkPath_ && !peaks.isEmpty()) {
            try {
                LevelSidecar::write(peaks, url);
            } catch (const std::exception&) {
                // Readers treat a chunk without a sidecar as one whose levels are still to be read.
            }
        }
        bool finished = true;
        try {
            file_->finish();
        } catch (const Error& e) {
            finished = false;
            DebugLog::shared().record(QStringLiteral("청크 마무리 실패: ") + e.message());
        }
        file_.reset();
        if (finished) {
            closed = url;
        } else if (chunkPath_) {
            // A chunk without its trailer (a full disk) can never be played: it goes with
            // its sidecars at once instead of lingering in the folder.
            QFile::remove(*chunkPath_);
            LevelSidecar::remove(url);
            TranscriptSidecar::remove(url);
            DebugLog::shared().record(QStringLiteral("마무리하지 못한 청크 삭제: ") + QFileInfo(*chunkPath_).fileName());
        }
    }
    if (closed && onChunkClosed) onChunkClosed(*closed);
    chunkPath_.reset();
    framesInChunk_ = 0;
}

} // namespace vt
