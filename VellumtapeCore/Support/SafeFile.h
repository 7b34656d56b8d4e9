#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vt {

// File primitives for our own data folders. Everything we store is private to the user
// (folders 0700, files 0600); a write either lands whole or leaves the earlier file as it
// was; a read opens only a regular file and never blocks (a FIFO or a device planted under
// a chunk's name must not hang anything); a delete never follows a symbolic link.

inline constexpr qint64 defaultReadLimit = qint64(64) * 1024 * 1024;

// Writes `bytes` whole through an AtomicFileWriter: to a temporary sibling, synced, its
// size checked, renamed over `path` (then the folder synced). Every step is checked: on any failure the
// temporary file is removed, `path` keeps its earlier content and FileSystemError is
// thrown, with the errno of the failed step. The file is created 0600.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
// The same, but asks `stillSo` last, just before the rename: when it says no, the
// temporary file is removed, `path` is left as it is and false is returned.
bool writeFileAtomicallyIf(const QString& path, const QByteArray& bytes, const std::function<bool()>& stillSo);

// The whole content of `path` when it is a regular file (not followed through a symlink)
// of at most `maxBytes`; nullopt when it is missing, not a regular file, too large or
// unreadable.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes = defaultReadLimit);

// Whether `path` itself (not what a symlink points to) is a regular file.
bool isRegularFile(const QString& path);

// Whether `path` itself (not what a symlink points to) is a folder.
bool isRealFolder(const QString& path);

// Whether `path` is `top` or lies below it, and `top` and every folder from it down to
// `path` is a real folder (none of them a symlink): a folder of ours reached only through
// folders of ours.
bool isRealFolderBelow(const QString& top, const QString& path);

// Removes `path` and, when it is a real folder, everything inside it. A symlink anywhere
// in the tree is removed itself; its target is never touched. True when nothing is left.
bool removeRecursively(const QString& path);

// Creates `path` and its missing parents, each folder it makes at mode 0700, and leaves
// `path` itself at mode 0700 (an existing folder is tightened; existing parents are left
// as they are). Throws FileSystemError when it cannot, or when `path` is a symlink or not
// a folder.
void ensurePrivateFolder(const QString& path);

// Sets a file we created to 0600; false when it could not.
bool makePrivateFile(const QString& path);

// Writes all of `data` to `fd` at its offset, again where a write was interrupted or
// short; false with `err` set (ENOSPC when the disk took nothing) when it could not.
bool writeAll(int fd, const char* data, qint64 size, int& err);

// fsync of `folder`, so that a new or renamed entry in it survives a power loss; best effort.
void syncFolder(const QString& folder);

} // namespace vt
