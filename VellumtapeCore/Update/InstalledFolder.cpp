/*
 * Decides whether a folder holds just what its install marker lists, and describes its contents
 * for an update. markedFiles reads the marker into a list of relative paths, and the public checks
 * compare that list with the disk. foreignEntry walks the disk looking for entries the list does
 * not have, while firstMissing walks the list looking for files the disk does not have. Nothing is
 * cached, so each call reads the folder afresh.
 */
#include "VellumtapeCore/Update/InstalledFolder.h"

#include "VellumtapeCore/Support/SafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {
namespace {

constexpr qint64 markerReadLimit = 64 * 1024;

// Accepts only paths that cleanPath leaves as they are, which rules out "a//b", "a/./b", "bin/"
// and "bin/../lib". A path can then be compared as text with the ones foreignEntry builds from
// directory entries.
bool isPlainRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) return false;
    if (QDir::cleanPath(path) != path) return false;
    // cleanPath keeps a leading "..", so "../x" passes the test above and has to be refused here.
    return path != QLatin1String(".") && path != QLatin1String("..") && !path.startsWith(QLatin1String("../"));
}

struct Layout {
    QSet<QString> files;
    QSet<QString> folders; // every folder on the way to a listed file
};

// Derives the permitted folders from the files: "share/vellumtape/VERSION" has slashes at 5 and
// 16, which gives "share" and "share/vellumtape". A folder that leads to no listed file is thus
// foreign, even when empty.
Layout layoutOf(const QStringList& files) {
    Layout layout;
    for (const QString& file : files) {
        layout.files.insert(file);
        for (qsizetype slash = file.indexOf(QLatin1Char('/')); slash > 0;
             slash = file.indexOf(QLatin1Char('/'), slash + 1))
            layout.folders.insert(file.left(slash));
    }
    return layout;
}

// An entry whose mode cannot be read counts as having the bits, so a failed lstat leads to a
// refusal.
bool hasSpecialModeBits(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & (S_ISUID | S_ISGID)) != 0;
}

// The first entry under `folder` (relative path `prefix`) that the layout does not hold
// (with `noSpecialModes`, also one with a setuid or setgid bit). A folder that cannot be
// read holds something unknown: that is reported too.
std::optional<QString> foreignEntry(const QString& folder, const QString& prefix, const Layout& layout,
                                    bool noSpecialModes) {
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d) return prefix.isEmpty() ? QStringLiteral(".") : prefix;
    // The names are collected and the directory closed before any recursion, so a deep tree does
    // not hold one open descriptor per level.
    QStringList names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) break;
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    }
    // Taken before closedir, which may change errno itself.
    const bool unreadable = errno != 0;
    ::closedir(d);
    if (unreadable) return prefix.isEmpty() ? QStringLiteral(".") : prefix;
    // readdir gives no fixed order; sorting makes the reported entry the same on each run.
    names.sort();
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const QString relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        // Neither test follows a symbolic link: a link is never part of the layout.
        if (isRealFolder(path)) {
            if (!layout.folders.contains(relative)) return relative;
            if (noSpecialModes && hasSpecialModeBits(path)) return relative;
            if (auto inner = foreignEntry(path, relative, layout, noSpecialModes)) return inner;
        } else if (!isRegularFile(path) || !layout.files.contains(relative) ||
                   (noSpecialModes && hasSpecialModeBits(path))) {
            // Links, sockets, devices and pipes end here too, as they are neither a real folder
            // nor a regular file.
            return relative;
        }
    }
    return std::nullopt;
}

// The files the folder's marker lists, the marker itself among them; nothing when the
// folder or its marker is missing or the marker cannot be read.
std::optional<QStringList> markedFiles(const QString& folder) {
    if (folder.isEmpty() || !isRealFolder(folder)) return std::nullopt;
    const auto bytes = readRegularFile(folder + QLatin1Char('/') + QLatin1String(InstalledFolder::markerPath),
                                       markerReadLimit);
    if (!bytes) return std::nullopt;
    auto files = InstalledFolder::parseMarker(QString::fromUtf8(*bytes));
    // The marker need not list itself. Without this, foreignEntry would report the marker as
    // foreign and checksums would leave it out.
    if (files) files->append(QLatin1String(InstalledFolder::markerPath));
    return files;
}

// The SHA-256 of a regular file (never followed through a link), in lower-case hex.
std::optional<QByteArray> sha256Of(const QString& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe; the fstat below
    // then turns down whatever is not a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char block[65536];
    while (ok) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero is the end of the file. A read error gives no hash at all, so the sum of a
            // partly read file is not returned.
            ok = n == 0;
            break;
        }
        hash.addData(QByteArrayView(block, n));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return hash.result().toHex();
}

// A link or a folder under a listed name counts as missing, because only a regular file passes.
std::optional<QString> firstMissing(const QString& folder, const QStringList& files) {
    for (const QString& file : files)
        if (!isRegularFile(folder + QLatin1Char('/') + file)) return file;
    return std::nullopt;
}

} // namespace

// One bad line voids the whole marker instead of being skipped, while text with only comments or
// blank lines gives an empty list. Trimming also drops the "\r" of CRLF line ends.
std::optional<QStringList> InstalledFolder::parseMarker(const QString& text) {
    QStringList files;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (!isPlainRelativePath(line)) return std::nullopt;
        files << line;
    }
    return files;
}

// Does not look for listed files that are absent: a folder that lost one is still the app's own.
// isWhole answers that other question.
std::optional<QString> InstalledFolder::refusal(const QString& folder) {
    if (folder.isEmpty() || !isRealFolder(folder)) return QStringLiteral("설치 폴더가 없습니다: ") + folder;
    const QString marker = folder + QLatin1Char('/') + QLatin1String(markerPath);
    // markedFiles gives nothing for an absent marker and for an unreadable one alike; this test
    // comes first so that each gets its own message.
    if (!isRegularFile(marker))
        return folder + QStringLiteral("에 vellumtape 설치 표식(") + QLatin1String(markerPath) +
               QStringLiteral(")이 없어 앱만의 설치 폴더로 보지 않습니다");
    const auto files = markedFiles(folder);
    if (!files) return QStringLiteral("vellumtape 설치 표식을 읽지 못했습니다: ") + marker;
    if (const auto entry = foreignEntry(folder, {}, layoutOf(*files), false))
        return folder + QStringLiteral("에 설치로 놓이지 않은 항목이 있어(") + *entry +
               QStringLiteral(") 다른 프로그램과 함께 쓰는 폴더로 봅니다");
    return std::nullopt;
}

std::optional<QString> InstalledFolder::releaseRefusal(const QString& folder) {
    const auto files = markedFiles(folder);
    if (!files)
        return QStringLiteral("새 버전 폴더의 설치 표식(") + QLatin1String(markerPath) +
               QStringLiteral(")이 없거나 읽을 수 없습니다");
    // foreignEntry sees only what is on the disk and firstMissing only what is in the list, so
    // both must pass before folder and marker are known to match.
    if (const auto entry = foreignEntry(folder, {}, layoutOf(*files), true))
        return QStringLiteral("새 버전 폴더에 표식에 없거나 일반 파일·폴더가 아니거나 setuid/setgid인 항목이 있습니다: ") +
               *entry;
    if (const auto missing = firstMissing(folder, *files))
        return QStringLiteral("새 버전 폴더에 표식에 있는 파일이 없습니다: ") + *missing;
    return std::nullopt;
}

// Extra entries do not matter here, unlike in refusal.
bool InstalledFolder::isWhole(const QString& folder) {
    const auto files = markedFiles(folder);
    return files && !firstMissing(folder, *files);
}

std::optional<QByteArray> InstalledFolder::checksums(const QString& folder) {
    const auto files = markedFiles(folder);
    if (!files) return std::nullopt;
    QByteArray list;
    for (const QString& file : *files) {
        const auto sum = sha256Of(folder + QLatin1Char('/') + file);
        // One unreadable file voids the list, since a shorter list would look complete to whoever
        // checks against it.
        if (!sum) return std::nullopt;
        list += *sum + "  " + QFile::encodeName(file) + '\n';
    }
    return list;
}

std::optional<QString> InstalledFolder::version(const QString& folder) {
    const auto bytes = readRegularFile(folder + QLatin1Char('/') + QLatin1String(versionPath), 256);
    if (!bytes) return std::nullopt;
    const QString text = QString::fromUtf8(*bytes).trimmed();
    // A VERSION file with nothing but white space counts as no version.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace vt
