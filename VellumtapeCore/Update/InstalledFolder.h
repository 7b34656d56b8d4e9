#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// Whether a folder is the app's own installed folder, the one an update may move aside
// and replace whole. `cmake --install` of the app writes a marker into the folder it lays
// out, share/vellumtape/install-root, listing every file it installed there (one path
// relative to the folder a line; lines starting with '#' are comments). A folder counts as
// ours only when it has that marker and holds nothing else: no file the marker does not
// list, no folder that is not on the way to one, no symbolic link or special file. An
// installation into a shared prefix (~/.local, /usr/local) carries the marker too, but
// the other programs' files beside ours (or our own data under share/vellumtape) make it
// fail, so the prefix is never taken for the app's folder.
class InstalledFolder {
public:
    static constexpr const char* markerPath = "share/vellumtape/install-root";
    // The version the folder's program was built as, written by the same install rules.
    static constexpr const char* versionPath = "share/vellumtape/VERSION";

    // Nothing when `folder` is the app's own installed folder; otherwise why not (for the log).
    static std::optional<QString> refusal(const QString& folder);
    static bool isOwn(const QString& folder) { return !refusal(folder); }

    // Nothing when `folder` (an unpacked release) is exactly what its own marker lists:
    // every listed file there, nothing else, only regular files and folders, and no
    // setuid or setgid bit anywhere; otherwise why not. An update installs nothing else.
    static std::optional<QString> releaseRefusal(const QString& folder);

    // Whether every file the folder's marker lists is there (the marker too): a swap cut
    // short leaves a folder that is not.
    static bool isWhole(const QString& folder);

    // The folder's files in the form of sha256sum's list ("<hex>  <path>" a line, in the
    // marker's order): every file its marker lists and the marker itself; nothing when one
    // of them is not a regular file or cannot be read. The updater script checks the copy
    // it puts in place against it.
    static std::optional<QByteArray> checksums(const QString& folder);

    // The folder's own version (its VERSION file, trimmed); nothing when there is none.
    static std::optional<QString> version(const QString& folder);

    // The listed paths of a marker's text; nothing when a line is not a plain relative path
    // inside the folder.
    static std::optional<QStringList> parseMarker(const QString& text);
};

} // namespace vt
