// vellumtape-update-swap <folder> <other folder>
//
// Exchanges two folders of the same file system in one step (renameat2 with
// RENAME_EXCHANGE): each name then holds what the other held, and there is no moment at
// which either name is missing. The updater script swaps the installed folder with the
// new copy beside it this way. Exit status 0 when exchanged; otherwise nothing changed,
// and the reason is on standard error.
//
// vellumtape-update-swap verify <copy> <list> <marker>
//
// Checks, before that exchange, that the copy is the release as the installer staged it
// (StagedCopyCheck): <list> is the installer's list of files and checksums, <marker> the
// marker's path inside the copy. Exit status 0 when it is; otherwise 1, and why not is
// the one line on standard error.

#include "StagedCopyCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// The folder that holds `path` (both names live there: the script puts the copy beside
// the installed folder).
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "verify") == 0) {
        const auto refusal = vt::StagedCopyCheck::refusal(argv[2], argv[3], argv[4]);
        if (!refusal) return 0;
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "vellumtape-update-swap: 사용법: vellumtape-update-swap <폴더> <다른 폴더>\n"
                             "       vellumtape-update-swap verify <사본> <파일 목록> <표식 경로>\n");
        return 2;
    }
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        const int err = errno;
        std::fprintf(stderr, "vellumtape-update-swap: %s ↔ %s: %s\n", argv[1], argv[2], std::strerror(err));
        return 1;
    }
    // The exchange reaches the disk before the script goes on to delete the old folder.
    const int fd = ::open(parentOf(argv[2]).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return 0;
}
