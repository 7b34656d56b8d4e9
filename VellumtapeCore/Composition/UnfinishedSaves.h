#pragma once

#include "VellumtapeCore/Audio/TimeRange.h"
#include "VellumtapeCore/Composition/PartialAudioFile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// Audio saved into a folder of the user's choosing is written to a hidden partial file
// beside the chosen file first (PartialAudioFile); a kill during the save leaves it where
// no start of ours would look, and the user's file unwritten. So each save keeps a note
// in a private folder of ours naming the file it writes while it runs and, once the export
// has made it, the very partial file it made (its device, inode and owner); the next start
// removes that file only, when it is still that file, and tells which files were not
// saved. A note is acted on only when its bytes are exactly what `noteFor` writes.
class UnfinishedSaves {
public:
    // What a note says.
    struct Save {
        QString target;                     // the file the save was writing, by a path without links
        std::optional<TimeRange> buffered;  // the stretch of the buffer it held; none for audio of picked files
        // The partial file its export made beside the target; none until it was made (and
        // in the notes of earlier builds, which named none: nothing is removed for them).
        std::optional<PartialAudioFile::Made> partial;
        friend bool operator==(const Save&, const Save&) = default;
    };
    // What a start found.
    struct Sweep {
        QList<Save> cut; // saves that never wrote their file
        int removed = 0; // partial files removed
        // The targets of `cut` whose folder is no longer reached the way its note names it
        // (swapped for a link, moved or gone since): nothing was looked at or removed there,
        // so the partial file such a save made is left wherever that folder went.
        QStringList unreached;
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

    // At the start, before any save of this run: removes the partial files the notes of
    // earlier runs name (PartialAudioFile::removeMade), only by the way noted, never through
    // a link; tells every save whose note is ours, reached or not; and removes the notes.
    Sweep sweep() const;

    // A note's bytes: the target's path on the first line, the buffered stretch's bounds
    // (seconds, three decimals) on a line when there is one, then the partial file when it
    // was made ("partial <32 hex of its name> <device> <inode> <owner>"). Nothing for a
    // target that no note can name (relative, not clean, no file name, a line break or NUL
    // in it), or a partial file not of the target's name form.
    static std::optional<QByteArray> noteFor(const Save& save);
    // The save that `bytes` note, when they are exactly of that shape.
    static std::optional<Save> readNote(const QByteArray& bytes);

private:
    QString folder_;
};

} // namespace vt
