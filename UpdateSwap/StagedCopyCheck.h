#pragma once

#include <optional>
#include <string>

namespace vt {

// Whether the copy of a staged release that the updater script made beside the installed
// folder is the release as the installer checked and left it: a real folder of folders
// and regular files only, every file of its marker there with the checksum it had then,
// and no file besides. `sums` is the list the installer wrote at staging (sha256sum's
// form, "<64 lower-case hex digits>  <path>" a line); it must name exactly the files of
// the copy's marker and the marker itself, each inside the copy: a damaged list is never
// trusted to vouch for the copy (a line that reaches outside it, one missing, one more or
// one naming a file twice would let a missing, changed or foreign file through).
// `marker` is the marker's path inside the copy. The marker is read as the script reads
// it: one path a line, blanks and tabs around it dropped, empty lines and lines starting
// with '#' skipped, a last line without its newline not read.
//
// Nothing when the copy may go into place; otherwise why not, in the words of the
// updater's failure log. Only the C library and libsodium's SHA-256: it runs from the
// installed folder after the app quit.
struct StagedCopyCheck {
    static std::optional<std::string> refusal(const std::string& copy, const std::string& sums,
                                              const std::string& marker);
    // Whether a path names something inside the folder it is read in: relative, in its
    // plain spelling (no ".", ".." or empty part), as the install rules write the marker.
    static bool isInside(const std::string& path);
};

} // namespace vt
