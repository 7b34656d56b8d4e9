/*
 * Takes one unfinished chunk through a single finishing try and tells the caller what became of
 * it; the chunk itself is not deleted here. The marker file beside the chunk carries the state
 * from one run to the next. It is written before the finisher starts, taken away when the outcome
 * is finished, unreadable or noRoom, and overwritten with the reason when it is failed. A marker
 * found on entry ends the call before the finisher is reached.
 */
#include "VellumtapeCore/Stores/UnfinishedChunkSweep.h"

#include "VellumtapeCore/Audio/BootTime.h"
#include "VellumtapeCore/Audio/ChunkFile.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace vt {

QString UnfinishedChunkSweep::markerPath(const QString& chunkPath) {
    return ChunkFile::replacingExtension(QUrl::fromLocalFile(chunkPath), QString::fromLatin1(UnfinishedChunk::markerExtension))
        .toLocalFile();
}

UnfinishedChunkSweep::Handled UnfinishedChunkSweep::handle(const QString& chunkPath,
                                                           const UnfinishedChunk::Finisher& finisher) {
    if (!finisher) return Handled::remove;
    const QString marker = markerPath(chunkPath);
    const QFileInfo markerInfo(marker);
    // A dangling link counts as a mark too, although exists() reports it as absent.
    if (markerInfo.exists() || markerInfo.isSymLink()) {
        // The text serves the log line only: a marker that is empty or cannot be read still sets
        // the chunk aside.
        const auto why = readRegularFile(marker, 4096);
        DebugLog::shared().record(QStringLiteral("끝내지 못한 청크 그대로 둠: ") + chunkPath +
                                  (why && !why->isEmpty() ? QStringLiteral(" (") + QString::fromUtf8(*why).trimmed() + u')' : QString()));
        return Handled::setAside;
    }
    // On a full disk the mark itself may not fit: the try goes ahead without it.
    bool marked = true;
    try {
        writeFileAtomically(marker, QByteArrayLiteral("끝내는 중 멈춤\n"));
    } catch (const FileSystemError&) {
        marked = false;
    }
    // Finishing writes the chunk anew: the boot-clock reading of its opening goes along.
    const std::optional<BootTime> opened = BootTime::of(chunkPath);
    const UnfinishedChunk::Result result = finisher(chunkPath);
    const QString reason = result.note.isEmpty() ? QString() : QStringLiteral(": ") + result.note;
    switch (result.outcome) {
    case UnfinishedChunk::Outcome::finished:
        if (opened) opened->stamp(chunkPath);
        if (marked) removeRecursively(marker);
        if (!result.note.isEmpty()) DebugLog::shared().record(QStringLiteral("청크 복구") + reason + QStringLiteral(" — ") + chunkPath);
        return Handled::finished;
    case UnfinishedChunk::Outcome::unreadable:
        if (marked) removeRecursively(marker);
        DebugLog::shared().record(QStringLiteral("읽을 오디오가 없는 청크 삭제") + reason + QStringLiteral(" — ") + chunkPath);
        return Handled::remove;
    // The mark must go here, or the next start would find it and set the chunk aside instead of
    // trying again.
    case UnfinishedChunk::Outcome::noRoom:
        if (marked) removeRecursively(marker);
        DebugLog::shared().record(QStringLiteral("공간이 없어 청크를 끝내지 못함, 다음 시작 때 다시 시도") + reason + QStringLiteral(" — ") + chunkPath);
        return Handled::kept;
    case UnfinishedChunk::Outcome::failed:
        break;
    }
    try {
        // Replaces the in-progress text with the finisher's note, or a general phrase when there
        // is none; the next call on this chunk reads it back and logs it in brackets.
        writeFileAtomically(marker, (result.note.isEmpty() ? QStringLiteral("끝내지 못함") : result.note).toUtf8() + '\n');
    } catch (const FileSystemError&) {
        // The mark of the try stays, if it was written: the chunk is left alone all the same.
    }
    DebugLog::shared().record(QStringLiteral("청크를 끝내지 못해 그대로 둠") + reason + QStringLiteral(" — ") + chunkPath);
    return Handled::setAside;
}

} // namespace vt
