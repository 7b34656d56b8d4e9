#pragma once

#include <QString>

namespace vt {

// Audio saved into a folder of the user's choosing is written to hidden partial files
// there first (the save's own, and the export's PartialAudioFile beside it); a kill during
// the save leaves them where no start of ours would look. So each save keeps a note in a
// private folder of ours naming its partial file while it runs, and the next start removes
// what the notes of earlier runs name: regular files of exactly the names the save used,
// never a link, a folder or any other file.
class UnfinishedSaves {
public:
    explicit UnfinishedSaves(QString notesFolder);

    const QString& notesFolder() const { return folder_; }

    // Notes that `partial` (an absolute path) is being written. The note's path, or an empty
    // string when it could not be written (the save goes on; only its litter is not found).
    QString begin(const QString& partial) const;
    // The save is over: its partial file was renamed or removed.
    void end(const QString& note) const;

    // At the start, before any save of this run: removes the files the notes name and the
    // notes. How many files went.
    int sweep() const;

private:
    QString folder_;
};

} // namespace vt
