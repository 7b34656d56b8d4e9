#include "Update/InstalledFolder.h"

#include "Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <dirent.h>

namespace vt {
namespace {

constexpr qint64 markerReadLimit = 64 * 1024;

bool isPlainRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))) return false;
    if (QDir::cleanPath(path) != path) return false;
    return path != QLatin1String(".") && path != QLatin1String("..") && !path.startsWith(QLatin1String("../"));
}

struct Layout {
    QSet<QString> files;
    QSet<QString> folders; // every folder on the way to a listed file
};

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

// The first entry under `folder` (relative path `prefix`) that the layout does not hold.
// A folder that cannot be read holds something unknown: that is reported too.
std::optional<QString> foreignEntry(const QString& folder, const QString& prefix, const Layout& layout) {
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d) return prefix.isEmpty() ? QStringLiteral(".") : prefix;
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) break;
        const QString name = QFile::decodeName(e->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    }
    const bool unreadable = errno != 0;
    ::closedir(d);
    if (unreadable) return prefix.isEmpty() ? QStringLiteral(".") : prefix;
    names.sort();
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        const QString relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        // Neither test follows a symbolic link: a link is never part of the layout.
        if (isRealFolder(path)) {
            if (!layout.folders.contains(relative)) return relative;
            if (auto inner = foreignEntry(path, relative, layout)) return inner;
        } else if (!isRegularFile(path) || !layout.files.contains(relative)) {
            return relative;
        }
    }
    return std::nullopt;
}

} // namespace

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

std::optional<QString> InstalledFolder::refusal(const QString& folder) {
    if (folder.isEmpty() || !isRealFolder(folder)) return QStringLiteral("설치 폴더가 없습니다: ") + folder;
    const QString marker = folder + QLatin1Char('/') + QLatin1String(markerPath);
    const auto bytes = readRegularFile(marker, markerReadLimit);
    if (!bytes)
        return folder + QStringLiteral("에 vellumtape 설치 표식(") + QLatin1String(markerPath) +
               QStringLiteral(")이 없어 앱만의 설치 폴더로 보지 않습니다");
    auto files = parseMarker(QString::fromUtf8(*bytes));
    if (!files) return QStringLiteral("vellumtape 설치 표식을 읽지 못했습니다: ") + marker;
    files->append(QLatin1String(markerPath));
    if (const auto entry = foreignEntry(folder, {}, layoutOf(*files)))
        return folder + QStringLiteral("에 설치로 놓이지 않은 항목이 있어(") + *entry +
               QStringLiteral(") 다른 프로그램과 함께 쓰는 폴더로 봅니다");
    return std::nullopt;
}

} // namespace vt
