#pragma once

#include <QString>

#include <functional>

namespace vt {

// The file an export writes before it is renamed over its target: hidden, beside the
// target, named after it with a fresh id (".capture-<32 hex>.partial.m4a" for
// "capture.m4a"), ending in ".m4a" as the M4A muxer expects. A kill during the export
// leaves it behind. It is the one hidden file a write of audio of ours makes, and this the
// one rule that names and knows it.
struct PartialAudioFile {
    // Which file an export made: its name beside the target, and what tells it apart from
    // any other file that comes to bear that name (a user's, another user's).
    struct Made {
        QString name; // in the target's folder
        quint64 device = 0;
        quint64 inode = 0;
        uint owner = 0;
        friend bool operator==(const Made&, const Made&) = default;
    };

    // A new name beside `target`, as a path.
    static QString beside(const QString& target);
    // Makes a new, empty file of a new name beside `target` (0600, never over anything
    // there, never through a link at its name) and tells it to every watch of `target`
    // before it returns. Its path; a name of the form even when the file could not be made
    // (the export's own open then says why).
    static QString make(const QString& target);
    // While the watch stands, `seen` hears of each file `make` makes beside `target` (by its
    // path without links), on the thread that makes it. Returns the watch's id.
    static quint64 watch(const QString& target, std::function<void(const Made&)> seen);
    static void unwatch(quint64 id);

    // Whether `fileName` is the name of one beside a target named `targetName`.
    static bool isBeside(const QString& fileName, const QString& targetName);
    // The id in such a name (32 hex), empty when it is none.
    static QString idIn(const QString& fileName, const QString& targetName);
    // Deletes the ones in `folder` beside a target named `targetName` that a kill left:
    // regular files of exactly that name form only, never a link, a folder or any other
    // file, and nothing when `folder` itself is a link. How many went. Only for folders
    // of the program's own, where every such file is its own.
    static int removeBeside(const QString& folder, const QString& targetName);
    // Deletes the one file `made` in `folder` (a path without links) when it is still that
    // very file: the folder reached from "/" one name at a time without following a link,
    // a regular file with the device, inode and owner noted, owned by this process's user.
    // Whether it went.
    static bool removeMade(const QString& folder, const Made& made);
};

} // namespace vt
