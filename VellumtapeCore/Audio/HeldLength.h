#pragma once

#include <QString>

#include <optional>

namespace vt {

// How long a finished chunk is, as its file's header declares it, kept beside the file as
// the extended attribute "user.vellumtape.length" ("<seconds>.<six places>"): listing the
// buffer reads it with the boot-clock reading, without opening the file. The writer keeps
// it when it finishes a chunk; a chunk without it (one written before it was kept, one a
// start-up sweep finished, a file system without extended attributes) is read from its
// header instead.
struct HeldLength {
    // The length kept on the file at `path` (a symlink is not followed); nothing when it
    // has none or holds anything but what `keep` writes, or a length of 0.
    static std::optional<double> of(const QString& path);
    // Keeps `seconds` on the file; where that fails the file goes without.
    static void keep(const QString& path, double seconds);
};

} // namespace vt
