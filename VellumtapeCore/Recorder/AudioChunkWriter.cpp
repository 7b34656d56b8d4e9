#include "VellumtapeCore/Recorder/AudioChunkWriter.h"

#include "VellumtapeCore/Audio/HeldLength.h"
#include "VellumtapeCore/Audio/LevelSidecar.h"
#include "VellumtapeCore/Audio/TranscriptSidecar.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Stores/MP4Integrity.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "VellumtapeCore/Support/WriteRefusal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// The wall clock is taken to have stepped between two chunks when it disagrees with the boot
// clock by this much: far more than any wait between reading the two, far less than a step
// that puts a chunk where it was not heard.
constexpr double wallStep = 0.5;

QString folderError(const QString& directory) {
    return AudioFileError(AudioFileError::folderCreation,
                          QStringLiteral("청크 폴더를 만들 수 없습니다 (") + directory + QLatin1Char(')'))
        .message();
}

} // namespace

QString AudioFileError::text(int code) {
    switch (code) {
    case folderCreation: return QStringLiteral("청크 폴더를 만들 수 없습니다");
    case fileCreation: return QStringLiteral("오디오 파일을 만들 수 없습니다");
    case writing: return QStringLiteral("오디오를 기록할 수 없습니다");
    case finishing: return QStringLiteral("오디오 파일을 마무리할 수 없습니다");
    }
    return QStringLiteral("오디오를 기록할 수 없습니다");
}

const AudioFormat& AudioChunkWriter::targetFormat() {
    static const AudioFormat format{48000.0, 1};
    return format;
}

AudioChunkWriter::AudioChunkWriter(QString directory, double chunkDuration, AudioFileOpener opener, FileNamer fileName)
    : directory_(std::move(directory)),
      chunkDuration_(chunkDuration),
      framesPerChunk_((static_cast<qint64>(chunkDuration * targetFormat().sampleRate) + frameGranularity - 1) /
                      frameGranularity * frameGranularity),
      opener_(std::move(opener)),
      naming_(directory_, std::move(fileName)),
      clock_([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }),
      bootClock_(&BootTime::now),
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
        if (breaks_.holding()) releaseHeld();
        resetChunk();
    });
    queue_.reset();
}

void AudioChunkWriter::setClock(Clock clock, BootClock boot) {
    queue_->sync([&] {
        clock_ = std::move(clock);
        bootClock_ = std::move(boot);
    });
}

QString AudioChunkWriter::failureText(const AudioFileError* error, const QString& directory) {
    return WriteRefusal::inFolder(AudioFileError::text(error ? error->code() : AudioFileError::writing), directory);
}

void AudioChunkWriter::write(AudioBuffer buffer) {
    Arrival arrival{clock_(), bootClock_ ? bootClock_() : std::nullopt};
    queue_->async([this, buffer = std::move(buffer), arrival = std::move(arrival)] { writeOnQueue(buffer, arrival); });
}

void AudioChunkWriter::closeChunk() {
    queue_->sync([this] { closeChunkOnQueue(); });
}

QFuture<void> AudioChunkWriter::closeChunkAsync() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> closed = promise->future();
    promise->start();
    queue_->async([this, promise] {
        closeChunkOnQueue();
        promise->finish();
    });
    return closed;
}

void AudioChunkWriter::closeChunkOnQueue() {
    if (breaks_.holding()) releaseHeld();
    closeOnQueue();
    finishLeftovers();
}

void AudioChunkWriter::sleepsFrom(BootTime at) {
    queue_->async([this, at = std::move(at)] { breaks_.sleepsFrom(at); });
}

void AudioChunkWriter::writeOnQueue(const AudioBuffer& buffer, const Arrival& arrival) {
    const ArrivalBreaks::Decision decision = breaks_.arrive(buffer, arrival, openChunkTiming());
    if (decision.lateBy)
        DebugLog::shared().record(QStringLiteral("오디오가 %1초 늦게 도착 — 끊긴 뒤의 소리는 들린 때에 새 청크로")
                                      .arg(*decision.lateBy, 0, 'f', 1));
    switch (decision.next) {
    case ArrivalBreaks::Next::write: writeFrames(buffer, arrival); return;
    case ArrivalBreaks::Next::hold: return;
    case ArrivalBreaks::Next::release: releaseHeld(); return;
    case ArrivalBreaks::Next::releaseBefore:
        releaseHeld();
        writeOnQueue(buffer, arrival); // held nothing now: judged as a first arrival
        return;
    }
}

std::optional<ArrivalBreaks::OpenChunk> AudioChunkWriter::openChunkTiming() const {
    // Between a rotation and the next chunk the audio is to go on where the full one ended:
    // a buffer that comes late for that is late.
    if (!file_ && continuation_ && continuation_->at.boot)
        return ArrivalBreaks::OpenChunk{continuation_->at.boot->boot, continuation_->audioStart, 0};
    if (!opened_) return std::nullopt;
    return ArrivalBreaks::OpenChunk{opened_->boot, audioStart_, framesInChunk_};
}

void AudioChunkWriter::releaseHeld() {
    for (const ArrivalBreaks::Piece& piece : breaks_.release(openChunkTiming())) {
        switch (piece.place) {
        case ArrivalBreaks::Piece::inOpenChunk:
            // A chunk it fills up rotates at the time its audio reached.
            writeFrames(piece.buffer, ArrivalBreaks::inTime(piece.arrival, openChunkTiming(), piece.buffer.frameCount()));
            break;
        case ArrivalBreaks::Piece::afterBreak:
            closeOnQueue();
            writeFrames(piece.buffer, piece.arrival, piece.opening);
            break;
        case ArrivalBreaks::Piece::asArrived:
            writeFrames(piece.buffer, piece.arrival);
            break;
        }
    }
}

void AudioChunkWriter::writeFrames(const AudioBuffer& buffer, const Arrival& arrival, std::optional<Arrival> opening) {
    const float* samples = buffer.samples();
    const qint64 frames = buffer.frameCount();
    qint64 done = 0;
    // A buffer that crosses the chunk's limit goes on in the next chunk.
    do {
        if (!file_) {
            try {
                if (opening) openChunk(*opening, 0);
                else if (continuation_) {
                    Continuation at = *continuation_; // opening forgets it
                    // Named by the wall clock of now, should it have stepped since the full
                    // chunk opened: the boot clock says how long ago that moment was. The two
                    // clocks are read one after the other, so a thread held up between the
                    // readings makes them disagree by that wait: only a step moves the name.
                    if (at.at.boot && arrival.boot && arrival.boot->boot == at.at.boot->boot) {
                        const double now = arrival.wall - (arrival.boot->seconds - at.at.boot->seconds);
                        if (std::abs(now - at.at.wall) >= wallStep) at.at.wall = now;
                    }
                    openChunk(at.at, at.heard);
                }
                else openChunk(arrival, frames - done);
                opening.reset();
            } catch (const Error& e) {
                recordFailure(e);
                return;
            }
        }
        const qint64 take = std::min(frames - done, framesPerChunk_ - framesInChunk_);
        try {
            file_->write(samples ? samples + done : nullptr, take);
        } catch (const Error& e) {
            // A file that tells what reached the disk keeps what it was given for a later try.
            if (file_->durableFrames() >= 0) add(samples ? samples + done : nullptr, take);
            recordFailure(e);
            return;
        }
        if (file_->isGone()) {
            // These samples went nowhere: they go into the next chunk, opened now.
            dropGoneChunk();
            continue;
        }
        add(samples ? samples + done : nullptr, take);
        done += take;
        noteWritten();
        if (framesInChunk_ >= framesPerChunk_) rotate();
    } while (done < frames);
}

void AudioChunkWriter::rotate() {
    // The next chunk begins where this one's audio ends, whenever its first buffer comes.
    const double length = double(framesInChunk_) / targetFormat().sampleRate;
    Continuation next{Arrival{openedWall_ + length, std::nullopt}, openedHeard_, audioStart_ + length};
    if (opened_) next.at.boot = BootTime{opened_->boot, opened_->seconds + length};
    closeOnQueue();
    continuation_ = next;
}

void AudioChunkWriter::dropGoneChunk() {
    DebugLog::shared().record(QStringLiteral("기록 중인 청크가 지워짐 — 폴더를 다시 만들고 새 청크에 이어 기록: ") +
                              QFileInfo(chunkPath_.value_or(QString())).fileName());
    resetChunk(); // finishing a deleted file leaves nothing
}

void AudioChunkWriter::resetChunk() {
    file_.reset();
    chunkPath_.reset();
    opened_.reset();
    continuation_.reset();
    levels_ = LevelAccumulator(targetFormat().sampleRate);
    framesInChunk_ = 0;
    durableInChunk_ = 0;
}

void AudioChunkWriter::add(const float* samples, qint64 frames) {
    framesInChunk_ += frames;
    if (samples) levels_.add(samples, frames, 1);
}

void AudioChunkWriter::noteWritten() {
    // Only audio on disk counts as success: an encoder and a muxer buffer a second or more.
    const qint64 durable = file_ ? file_->durableFrames() : -1;
    if (durable >= 0) {
        if (durable <= durableInChunk_) return;
        durableInChunk_ = durable;
    }
    if (consecutiveFailures_ == 0) return;
    const int failures = consecutiveFailures_;
    DebugLog::shared().record(QStringLiteral("청크 기록 회복 (") + QString::number(failures) + QStringLiteral("회 실패 후)"));
    consecutiveFailures_ = 0;
    const bool reported = failureReported_;
    failureReported_ = false;
    failing_.store(false, std::memory_order_release);
    finishLeftovers(); // the space is back: what a full disk left open is finished now
    if (reported && onRecovered) onRecovered();
}

void AudioChunkWriter::openChunk(const Arrival& at, qint64 heard) {
    if (!makeFolder()) throw AudioFileError(AudioFileError::folderCreation, folderError(directory_));
    // Named by the wall clock; the boot clock of the same moment places it should the wall
    // clock step later (ChunkTimeline).
    resetChunk();
    ChunkNaming::Opened made = naming_.open(at.wall, opener_);
    file_ = std::move(made.file);
    chunkPath_ = made.path;
    opened_ = at.boot;
    openedWall_ = at.wall;
    openedHeard_ = heard;
    if (opened_) {
        audioStart_ = opened_->seconds - double(heard) / targetFormat().sampleRate;
        opened_->stamp(made.path); // what a crash leaves open is placed by it too
    }
}

void AudioChunkWriter::recordFailure(const Error& error) {
    ++consecutiveFailures_;
    if (consecutiveFailures_ == 1 || consecutiveFailures_ == persistentFailureCount)
        DebugLog::shared().record(QStringLiteral("청크 기록 실패 ") + QString::number(consecutiveFailures_) +
                                  QStringLiteral("회: ") + error.message());
    // The user hears of it at once, once per run of failures.
    if (!failureReported_) {
        failureReported_ = true;
        failing_.store(true, std::memory_order_release);
        const QString text = failureText(dynamic_cast<const AudioFileError*>(&error), directory_);
        if (onPersistentFailure) onPersistentFailure(text);
    }
    // The chunk ends here, keeping what reached the disk; the next buffer starts a new one.
    closeOnQueue();
}

void AudioChunkWriter::closeOnQueue() {
    if (file_) {
        const QString path = chunkPath_.value_or(QString());
        // A chunk closed early is filled up to a whole AAC frame with silence, which then
        // belongs to it (its levels included).
        const qint64 rest = framesInChunk_ % frameGranularity;
        if (framesInChunk_ > 0 && rest != 0) {
            const std::vector<float> silence(size_t(frameGranularity - rest), 0.0f);
            try {
                file_->write(silence.data(), qint64(silence.size()));
                add(silence.data(), qint64(silence.size()));
            } catch (const Error&) {
                // Finishing below meets the same disk; a file that keeps what it was given
                // has the silence too.
                if (file_->durableFrames() >= 0) add(silence.data(), qint64(silence.size()));
            }
        }
        const QList<float> peaks = levels_.finish();
        bool done = true;
        try {
            file_->finish();
        } catch (const Error& e) {
            done = false;
            DebugLog::shared().record(QStringLiteral("청크 마무리 실패: ") + e.message());
        }
        if (done) {
            finished(path, *file_, peaks, opened_);
        } else if (!path.isEmpty() && file_->durableFrames() >= 0) {
            // What it holds stays (what the disk refused, in memory): finished once there is
            // room again; what is on disk is finished by the next start's sweep otherwise.
            unfinished_.push_back({path, std::move(file_), peaks, opened_});
            DebugLog::shared().record(QStringLiteral("마무리 못 한 청크는 자리가 나면 마무리: ") + QFileInfo(path).fileName());
        } else if (!path.isEmpty()) {
            // A file that cannot say what reached the disk is of no use unfinished.
            const QUrl url = QUrl::fromLocalFile(path);
            QFile::remove(path);
            LevelSidecar::remove(url);
            TranscriptSidecar::remove(url);
            DebugLog::shared().record(QStringLiteral("마무리하지 못한 청크 삭제: ") + QFileInfo(path).fileName());
        }
    }
    resetChunk();
}

void AudioChunkWriter::finished(const QString& path, const AudioFileSink& file, const QList<float>& peaks,
                                const std::optional<BootTime>& opened) {
    if (path.isEmpty()) return;
    // A chunk with no audio at all is removed by its file when finished.
    if (file.durableFrames() >= 0 && !QFileInfo::exists(path)) return;
    // Finishing may have put a new file in its place.
    if (opened) opened->stamp(path);
    // What it holds, read once from what finishing wrote, kept where a listing reads it.
    if (const std::optional<double> held = MP4Integrity::declaredSeconds(path)) HeldLength::keep(path, *held);
    const QUrl url = QUrl::fromLocalFile(path);
    if (!peaks.isEmpty()) {
        try {
            LevelSidecar::write(peaks, url);
        } catch (const std::exception&) {
            // Readers treat a chunk without a sidecar as one whose levels are still to be read.
        }
    }
    if (onChunkClosed) onChunkClosed(url);
}

void AudioChunkWriter::finishLeftovers() {
    std::vector<Unfinished> still;
    for (Unfinished& u : unfinished_) {
        try {
            u.file->finish();
        } catch (const Error&) {
            still.push_back(std::move(u));
            continue;
        }
        DebugLog::shared().record(QStringLiteral("청크 늦게 마무리: ") + QFileInfo(u.path).fileName());
        finished(u.path, *u.file, u.peaks, u.opened);
    }
    unfinished_ = std::move(still);
}

} // namespace vt
