#pragma once

#include <QString>

namespace vt {

// The file an export writes before it is renamed over its target: hidden, beside the
// target, named after it with a fresh id (".capture-<32 hex>.partial.m4a" for
// "capture.m4a"), ending in ".m4a" as the M4A muxer expects. A kill during the export
// leaves it behind; whoever owns the target's folder removes such leftovers. It is the one
// hidden file a write of audio of ours makes, and this the one rule that names and knows it.
struct PartialAudioFile {
    // A new name beside `target`, as a path.
    static QString beside(const QString& target);
    // Whether `fileName` is the name of one beside a target named `targetName`.
    static bool isBeside(const QString& fileName, const QString& targetName);
    // Deletes the ones in `folder` beside a target named `targetName` that a kill left:
    // regular files of exactly that name form only, never a link, a folder or any other
    // file, and nothing when `folder` itself is a link. How many went.
    static int removeBeside(const QString& folder, const QString& targetName);
};

} // namespace vt
