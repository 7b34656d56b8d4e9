#pragma once

#include "Audio/TimeRange.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vt {

// Audio saved into a folder of the user's choosing is written to a hidden partial file
// beside the chosen file first (PartialAudioFile); a kill during the save leaves it where
// no start of ours would look, and the user's file unwritten. So each save keeps a note
// in a private folder of ours naming the file it writes while it runs, and the next start
// removes what the export of that file leaves beside it and tells which files were not
// saved. A note is acted on only when its bytes are exactly what `noteFor` writes.
class UnfinishedSaves {
public:
    // What a note says.
    struct Save {
        QString target;                     // the file the save was writing, by a path without links
        std::optional<TimeRange> buffered;  // the stretch of the buffer it held; none for audio of picked files
        friend bool operator==(const Save&, const Save&) = default;
    };
    // What a start found.
    struct Sweep {
        QList<Save> cut; // saves that never wrote their file
        int removed = 0; // partial files removed
    };

    explicit UnfinishedSaves(QString notesFolder);

    const QString& notesFolder() const { return folder_; }

    // Notes that `target` (an absolute path to a file in an existing folder) is being
    // written, of `buffered` when the audio comes from the buffer. The note's path, or an
    // empty string when it could not be written (the save goes on; only its litter is not
    // found).
    QString begin(const QString& target, std::optional<TimeRange> buffered = std::nullopt) const;
    // The save is over: its file was written or its partial file removed.
    void end(const QString& note) const;

    // At the start, before any save of this run: removes the partial files beside the
    // files the notes of earlier runs name, and the notes.
    Sweep sweep() const;

    // A note's bytes: the target's path on the first line, the buffered stretch's bounds
    // (seconds, three decimals) on a second when there is one. Nothing for a target that
    // no note can name (relative, not clean, no file name, a line break or NUL in it).
    static std::optional<QByteArray> noteFor(const Save& save);
    // The save that `bytes` note, when they are exactly of that shape.
    static std::optional<Save> readNote(const QByteArray& bytes);

private:
    QString folder_;
};

} // namespace vt
