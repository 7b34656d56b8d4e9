#include "UpdateSwap/StagedCopyCheck.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sodium/core.h>
#include <sodium/crypto_hash_sha256.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {
namespace {

using Paths = std::vector<std::string>;

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The mode of what stands at `path` itself (a link is not followed); 0 when nothing does.
mode_t modeAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The bytes of a regular file (never read through a link); nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(block, static_cast<size_t>(n));
    }
}

// The lines of a text, each without its newline. With `lastUnterminated`, a last line
// without its newline counts too (as grep and sed read a file); without it, it does not
// (as the shell's `read` does).
Paths linesOf(const std::string& text, bool lastUnterminated) {
    Paths lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (lastUnterminated && start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// What a walk of the copy found: the first entry that is neither a regular file nor a
// folder ("." when a folder could not be read), whether a name holds a newline, and the
// regular files.
struct Walk {
    std::optional<std::string> odd;
    bool newlineInName = false;
    Paths files;
};

// Walks the folder open at `dir` (relative path `prefix`; the descriptor is closed) in
// the order its entries are read, each folder's entries right after it, as find does;
// stops at the first odd entry. False when a folder could not be read.
bool walk(int dir, const std::string& prefix, Walk& found) {
    DIR* d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string relative = prefix.empty() ? name : prefix + '/' + name;
        if (name.find('\n') != std::string::npos) found.newlineInName = true;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISREG(st.st_mode)) {
            found.files.push_back(relative);
        } else if (S_ISDIR(st.st_mode)) {
            const int inner = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0 || !walk(inner, relative, found)) {
                ok = false;
                break;
            }
            if (found.odd) break;
        } else {
            found.odd = relative;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

// Whether `line` is "<64 lower-case hex digits>  <path>".
bool isSumLine(const std::string& line) {
    if (line.size() < 66 || line.compare(64, 2, "  ") != 0 || line.find('\0') != std::string::npos) return false;
    return std::all_of(line.begin(), line.begin() + 64, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The SHA-256 of the regular file at `path`, in lower-case hex; nothing when it cannot be read.
std::optional<std::string> sha256Of(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    unsigned char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        crypto_hash_sha256_update(&state, block, static_cast<unsigned long long>(n));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : digest) {
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
    return out;
}

// The paths the copy's marker lists and the marker itself; nothing when the marker cannot
// be read or a path does not stay inside the copy.
std::optional<Paths> marked(const std::string& copy, const std::string& marker) {
    const auto text = readFile(copy + '/' + marker);
    if (!text) return std::nullopt;
    Paths files;
    for (const std::string& raw : linesOf(*text, false)) {
        const size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const std::string line = raw.substr(first, raw.find_last_not_of(" \t") - first + 1);
        if (line[0] == '#') continue;
        if (!StagedCopyCheck::isInside(line)) return std::nullopt;
        files.push_back(line);
    }
    files.push_back(marker);
    return files;
}

// The first path that one of two lists holds and the other does not (counting repeats:
// a path named once in all is on one side only); else the first the first list names
// twice; else nothing (empty).
std::string firstDifference(const Paths& sortedA, const Paths& sortedB) {
    Paths all = sortedA;
    all.insert(all.end(), sortedB.begin(), sortedB.end());
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); ++i) {
        const bool alone = (i == 0 || all[i - 1] != all[i]) && (i + 1 == all.size() || all[i + 1] != all[i]);
        if (alone) return all[i];
    }
    const auto twice = std::adjacent_find(sortedA.begin(), sortedA.end());
    return twice == sortedA.end() ? std::string() : *twice;
}

} // namespace

bool StagedCopyCheck::isInside(const std::string& path) {
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

std::optional<std::string> StagedCopyCheck::refusal(const std::string& copy, const std::string& sums,
                                                    const std::string& marker) {
    if (!S_ISDIR(modeAt(copy))) return "새 버전 사본이 실제 폴더가 아닙니다(링크이거나 없음)";
    if (!S_ISREG(modeAt(sums))) return "설치 준비 때 만든 파일 목록이 없습니다: " + sums;

    Walk found;
    const int top = ::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0 || !walk(top, {}, found)) found.odd = ".";
    if (found.odd) return "새 버전 사본에 일반 파일·폴더가 아닌 항목이 있습니다: " + *found.odd;
    // Names that would break a list of one name a line are never the release's.
    if (found.newlineInName) return "새 버전 사본에 이름에 줄바꿈이 든 항목이 있습니다";

    // Every line "<64 hex digits>  <path>", the path inside the copy: checked before any
    // file is read, so that nothing outside the copy is.
    const auto text = readFile(sums);
    if (!text) return "설치 준비 때 만든 파일 목록이 없습니다: " + sums;
    const Paths lines = linesOf(*text, true);
    Paths listed; // every line's path
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!isSumLine(lines[i]))
            return "설치 준비 때 만든 파일 목록에 형식이 잘못된 줄이 있습니다: " + std::to_string(i + 1) + "번째 줄";
        listed.push_back(lines[i].substr(66));
    }
    // Lines with an empty path at the end say nothing (the sums below still read them).
    Paths paths = listed;
    while (!paths.empty() && paths.back().empty()) paths.pop_back();
    if (paths.empty()) return "설치 준비 때 만든 파일 목록이 비어 있습니다: " + sums;
    for (const std::string& path : paths)
        if (!isInside(path)) return "설치 준비 때 만든 파일 목록에 사본 안의 경로가 아닌 줄이 있습니다: " + path;

    if (::sodium_init() < 0) return "새 버전 사본의 검사합을 계산하지 못했습니다";
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto sum = sha256Of(copy + '/' + listed[i]);
        if (!sum || lines[i].compare(0, 64, *sum) != 0)
            return "새 버전 사본에 설치 표식의 파일이 없거나 받았을 때와 다릅니다: " + (listed[i].empty() ? marker : listed[i]);
    }

    // The list names the marker's files, each once, no fewer and no more (the marker itself
    // checked above, against its own line).
    auto files = marked(copy, marker);
    if (!files) return "새 버전 사본의 설치 표식에 사본 안의 경로가 아닌 줄이 있습니다";
    std::sort(files->begin(), files->end());
    std::sort(paths.begin(), paths.end());
    if (paths != *files) return "설치 준비 때 만든 파일 목록이 설치 표식과 다릅니다: " + firstDifference(paths, *files);

    // And the copy holds those files and no other.
    files->erase(std::unique(files->begin(), files->end()), files->end());
    std::sort(found.files.begin(), found.files.end());
    if (found.files != *files) return "새 버전 사본에 설치 표식에 없는 파일이 있습니다";
    return std::nullopt;
}

} // namespace vt
