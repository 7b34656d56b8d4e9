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
//
// vellumtape-update-swap install <copy> <installed> <list> <marker>
//
// Puts the copy in place of the installed folder (the exchange above; a plain rename when
// nothing is installed) and checks the tree that now stands at the installed name against
// the list, as `verify` does: what was checked before may have changed since, and only
// what holds after the rename stays. When it does not hold, the old folder is put back
// at once (exit status 3, why on standard error). Exit status 0 when the copy is in place;
// 1 when nothing changed; 4 when the old folder could not be put back (it is at <copy>).
// Signals that can be caught wait until it is done.

#include "UpdateSwap/StagedCopyCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

void syncParent(const std::string& path) {
    const int fd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int install(const char* copy, const char* installed, const char* sums, const char* marker) {
    // The exchange and the check of what it put in place are one step for a caught signal.
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, nullptr);

    struct stat st {};
    const bool exchange = ::lstat(installed, &st) == 0;
    if (::renameat2(AT_FDCWD, copy, AT_FDCWD, installed, exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0) {
        const int err = errno;
        std::fprintf(stderr, "vellumtape-update-swap: %s ↔ %s: %s\n", copy, installed, std::strerror(err));
        return 1;
    }
    const auto refusal = vt::StagedCopyCheck::refusal(installed, sums, marker);
    if (!refusal) {
        syncParent(installed);
        return 0;
    }
    // Not what was checked: the old folder goes back in the same one step.
    const bool back = ::renameat2(AT_FDCWD, installed, AT_FDCWD, copy, exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0;
    const int err = errno;
    syncParent(installed);
    if (!back) {
        std::fprintf(stderr, "%s (이전 버전을 되돌리지 못함: %s)\n", refusal->c_str(), std::strerror(err));
        return 4;
    }
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return 3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "install") == 0) return install(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 5 && std::strcmp(argv[1], "verify") == 0) {
        const auto refusal = vt::StagedCopyCheck::refusal(argv[2], argv[3], argv[4]);
        if (!refusal) return 0;
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "vellumtape-update-swap: 사용법: vellumtape-update-swap <폴더> <다른 폴더>\n"
                             "       vellumtape-update-swap verify <사본> <파일 목록> <표식 경로>\n"
                             "       vellumtape-update-swap install <사본> <설치 폴더> <파일 목록> <표식 경로>\n");
        return 2;
    }
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        const int err = errno;
        std::fprintf(stderr, "vellumtape-update-swap: %s ↔ %s: %s\n", argv[1], argv[2], std::strerror(err));
        return 1;
    }
    // The exchange reaches the disk before the script goes on to delete the old folder.
    syncParent(argv[2]);
    return 0;
}
