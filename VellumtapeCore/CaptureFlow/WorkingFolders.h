#pragma once

#include <QString>

#include <optional>

namespace vt {

// The captures' working folders: "sessions/<id>" for ids "tmp-…" and "file-…". They are
// deleted or moved only when no link stands anywhere on the way to them: the folder that
// holds "sessions" and "sessions" itself must be real folders, and a link in a working
// folder's place is removed itself, its target never touched.
//
// What a start could not read is not deleted: it is set aside into "set-aside", beside
// "sessions", where no sweep looks, for the user to find.
class WorkingFolders {
public:
    explicit WorkingFolders(QString sessionsRoot);

    const QString& root() const { return root_; }
    QString pathOf(const QString& id) const;
    QString setAsideRoot() const;

    // A name a working folder may have: "tmp-…" or "file-…", without "/", "\" or "..".
    static bool isCaptureName(const QString& name);
    // Whether "sessions" and the folder that holds it are real folders (not links).
    bool isRootReal() const;
    // Whether the working folder of `id` is a real folder on a real way (never through a link).
    bool isRealFolder(const QString& id) const;
    // Whether `folder` is the working folder of some capture on a real way; false for
    // anything else (a path given as text that climbs out, a link on the way).
    bool isWorkingFolder(const QString& folder) const;
    // Whether `id`'s working folder holds an entry named `name` (of any kind, not followed).
    bool holds(const QString& id, const QString& name) const;

    // Deletes the working folder of `id` (a link in its place: the link alone). Nothing is
    // touched and false is returned when the way to it is not real or `id` is no capture name.
    bool remove(const QString& id) const;
    // Deletes the files an export into `id`'s working folder left when the process was
    // killed while writing `targetName` (PartialAudioFile): regular files of exactly that
    // name form only, never a link, a folder or any other file. How many went.
    int removeLeftovers(const QString& id, const QString& targetName) const;
    // Moves the working folder of `id` into the set-aside folder, under its own name or
    // with "-2", "-3" … added; with it, when given, the file `companion` under the name
    // `companionName`. A capture that has no working folder gets a new one there, for the
    // companion alone. The new place, or nothing when it could not be moved.
    std::optional<QString> setAside(const QString& id, const QString& companion = {},
                                    const QString& companionName = {}) const;

private:
    QString root_;
};

} // namespace vt
