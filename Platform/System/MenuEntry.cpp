/*
 * Works in one pass over a set of paths: current() collects them, installedFolder() decides
 * whether there is anything to do, and refresh() then removes an old copy, leaves a foreign entry
 * alone, or writes the icons and the text that copyFor() builds. Files are written through
 * writeIfChanged(), so a start that finds them up to date touches neither files nor folder times.
 * Icons go before the entry, because iconPath() picks from what copyIcons() has put in place.
 * Failures travel as exceptions up to refreshInBackground(), which logs them.
 */
#include "Platform/System/MenuEntry.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "Platform/System/AppIcon.h"
#include "Platform/System/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include <sys/time.h>

namespace vt {

namespace {

class MenuEntryError : public Error {
public:
    explicit MenuEntryError(const QString& detail) : Error(QStringLiteral("메뉴 항목을 바꾸지 못했습니다: ") + detail) {}
};

// A path as a desktop entry's string value: a backslash is written twice.
QString stringValue(const QString& path) {
    // replace() changes the string in place, so it works on a copy. Readers of the entry take a
    // backslash as the start of an escape: /opt/a\b has to be stored as /opt/a\\b to be read back
    // unchanged.
    QString out = path;
    return out.replace(u'\\', QStringLiteral("\\\\"));
}

// A prefix match at the start of the text or right after a line break. A key passed with its "="
// is found whatever its value; a whole line is matched only when `line` ends in a line break, as
// the trial's does.
bool hasLine(const QByteArray& text, const QByteArray& line) {
    return text.startsWith(line) || text.contains('\n' + line);
}

// A copy of ours (it names its source) or the trial's entry (scripts/try-with-fakes).
bool isOurs(const QByteArray& entry) {
    return hasLine(entry, QByteArray(MenuEntry::copiedFromKey) + '=') || hasLine(entry, "X-Vellumtape-Trial=true\n");
}

void removeFile(const QString& path) {
    QFile file(path);
    if (!file.remove()) throw MenuEntryError(path + QStringLiteral(": ") + file.errorString());
}

// Writes `bytes` at `path` unless it holds them already; true when it wrote.
bool writeIfChanged(const QString& path, const QByteArray& bytes) {
    // A missing file reads as no value, which never equals `bytes`, not even empty ones, so it is
    // written.
    if (readRegularFile(path) == bytes) return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw MenuEntryError(QStringLiteral("폴더를 만들 수 없습니다: ") + folder);
    try {
        writeFileAtomically(path, bytes);
    } catch (const Error& e) {
        // Rethrown so that the log line says the menu entry was at stake, with the cause kept
        // behind it.
        throw MenuEntryError(e.message());
    }
    return true;
}

// The install's icons (share/icons/hicolor/<size>/apps/vellumtape.*) into the user's theme.
bool copyIcons(const QString& folder, const QString& userData) {
    const QDir from(folder + QStringLiteral("/share/icons/hicolor"));
    const QString to = userData + QStringLiteral("/icons/hicolor");
    bool changed = false;
    for (const QString& size : from.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir apps(from.filePath(size + QStringLiteral("/apps")));
        for (const QString& name : apps.entryList({AppIcon::name + QStringLiteral(".*")}, QDir::Files, QDir::Name)) {
            const std::optional<QByteArray> bytes = readRegularFile(apps.filePath(name));
            if (!bytes) continue;
            // The call stands on the right of |=, so it runs for each icon even after one has
            // changed. For size "48x48" and name "vellumtape.png" the target is
            // <userData>/icons/hicolor/48x48/apps/vellumtape.png.
            changed |= writeIfChanged(QStringLiteral("%1/%2/apps/%3").arg(to, size, name), *bytes);
        }
    }
    // Icon themes look again when their folder's time changes.
    if (changed) ::utimes(QFile::encodeName(to).constData(), nullptr);
    return changed;
}

// The icon of the user's copy by its path: the scalable one, else the largest drawn one;
// empty when the theme holds none.
QString iconPath(const QString& userData) {
    const QString theme = userData + QStringLiteral("/icons/hicolor");
    const QString scalable = theme + QStringLiteral("/scalable/apps/") + AppIcon::name + QStringLiteral(".svg");
    if (isRegularFile(scalable)) return scalable;
    QString best;
    int bestSize = 0;
    for (const QString& size : QDir(theme).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = theme + u'/' + size + QStringLiteral("/apps/") + AppIcon::name + QStringLiteral(".png");
        // "48x48" gives 48 and "256x256" gives 256, so the latter wins. A folder name that doesn't
        // start with a number, such as "scalable", gives 0 and is never above bestSize.
        const int pixels = size.section(u'x', 0, 0).toInt();
        if (pixels > bestSize && isRegularFile(png)) {
            best = png;
            bestSize = pixels;
        }
    }
    return best;
}

// The launch-at-login entry the program wrote, pointed at `executable`.
bool refreshAutostart(const QString& path, const QString& executable) {
    const std::optional<QByteArray> entry = readRegularFile(path);
    // No entry means launch at login is off, and it has to stay off: nothing is created here.
    if (!entry) return false;
    const QByteArray wanted = LoginItem::desktopEntry(executable);
    if (*entry == wanted) return false;
    // Ours when it is the program's own entry but for the program it starts.
    QList<QByteArray> lines = entry->split('\n');
    const QList<QByteArray> wantedLines = wanted.split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith("Exec="))
            for (const QByteArray& w : wantedLines)
                if (w.startsWith("Exec=")) line = w;
    // With the Exec lines made equal, the rest must match to the byte. An entry that differs only
    // in its program is rewritten; one with an extra line or an edited name counts as the user's
    // and stays.
    if (lines.join('\n') != wanted) return false;
    return writeIfChanged(path, wanted);
}

} // namespace

MenuEntry::Places MenuEntry::current() {
    Places places;
    places.executable = QCoreApplication::applicationFilePath();
    places.userData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    // The two folders are the defaults that the XDG base directory rules give for an unset or
    // empty variable.
    places.systemData = dirs.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
                                       : dirs.split(u':', Qt::SkipEmptyParts);
    places.autostartEntry = LoginItem::entryPath();
    return places;
}

// Goes by the layout on disk alone: /opt/vellumtape/bin/vellumtape gives /opt/vellumtape if
// share/applications there holds the entry. The ".." is resolved in the text of the path, so
// symbolic links are not followed.
std::optional<QString> MenuEntry::installedFolder(const QString& executable) {
    const QFileInfo program(executable);
    const QString bin = program.absolutePath();
    if (QFileInfo(bin).fileName() != QLatin1String("bin")) return std::nullopt;
    const QString folder = QDir::cleanPath(bin + QStringLiteral("/.."));
    if (!isRegularFile(folder + QStringLiteral("/share/applications/") + QLatin1String(fileName))) return std::nullopt;
    return folder;
}

QByteArray MenuEntry::copyFor(const QByteArray& entry, const QString& executable, const QString& source,
                             const QString& icon) {
    const QString program = LoginItem::execArgument(executable);
    QStringList out;
    bool inMain = false, wroteTryExec = false;
    // Closes the main group with the keys it still lacks. It has to run before the next group's
    // header is written, or the keys would land in that group; the second call, after the loop,
    // serves an entry whose main group comes last. Without an open main group it does nothing.
    const auto endOfMain = [&] {
        if (!inMain) return;
        if (!wroteTryExec) out << QStringLiteral("TryExec=") + stringValue(executable);
        out << QLatin1String(copiedFromKey) + u'=' + stringValue(source);
        inMain = false;
    };
    QStringList lines = QString::fromUtf8(entry).split(u'\n');
    // Text ending in a line break splits into one empty piece too many; left in, it would add a
    // blank line to the end of the copy.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (const QString& line : lines) {
        if (line.startsWith(u'[')) {
            endOfMain();
            inMain = line.trimmed() == QLatin1String("[Desktop Entry]");
        } else if (inMain && line.startsWith(QLatin1String("Exec="))) {
            // The program is the first word; its arguments (field codes) stay.
            const QString value = line.mid(5).trimmed();
            // For "vellumtape %U" the space is at 10, so " %U" is kept, with its space, behind the
            // new program. Without a space there are no arguments to keep.
            const qsizetype space = value.indexOf(u' ');
            out << QStringLiteral("Exec=") + program + (space >= 0 ? value.mid(space) : QString());
            continue;
        } else if (inMain && line.startsWith(QLatin1String("TryExec="))) {
            out << QStringLiteral("TryExec=") + stringValue(executable);
            wroteTryExec = true;
            continue;
        } else if (inMain && line.startsWith(QLatin1String(copiedFromKey) + u'=')) {
            // An older mark is dropped, since endOfMain() writes the current one and a key may
            // stand only once in a group.
            continue;
        } else if (inMain && !icon.isEmpty() && line.startsWith(QLatin1String("Icon="))) {
            out << QStringLiteral("Icon=") + stringValue(icon);
            continue;
        }
        out << line;
    }
    endOfMain();
    return (out.join(u'\n') + u'\n').toUtf8();
}

QStringList MenuEntry::refresh(const Places& places) {
    const std::optional<QString> folder = installedFolder(places.executable);
    if (!folder) return {};
    // A line break in the path would end the Exec line early and turn the rest of the path into a
    // line of its own.
    if (places.executable.contains(u'\n') || places.executable.contains(u'\r'))
        throw MenuEntryError(QStringLiteral("실행 파일 경로에 줄바꿈이 있습니다"));
    QStringList changes;
    const QString source = *folder + QStringLiteral("/share/applications/") + QLatin1String(fileName);
    const QString target = places.userData + QStringLiteral("/applications/") + QLatin1String(fileName);
    const QFileInfo targetInfo(target);
    const std::optional<QByteArray> present = readRegularFile(target);
    // False as well when the target is missing or is no readable regular file; the branches below
    // tell these cases apart through targetInfo.
    const bool ours = present && isOurs(*present);

    const QString share = QDir::cleanPath(*folder + QStringLiteral("/share"));
    // Both sides are cleaned, so "/usr/share/" in the variable equals "/usr/share".
    bool seenByDesktops = share == QDir::cleanPath(places.userData);
    for (const QString& dir : places.systemData) seenByDesktops |= share == QDir::cleanPath(dir);
    if (seenByDesktops) {
        // The install's own entry is listed: a copy of ours would only hide it.
        if (ours && QDir::cleanPath(target) != QDir::cleanPath(source)) {
            // Reached only when target and source are different paths, so the install's own entry
            // is never the one deleted.
            removeFile(target);
            changes << QStringLiteral("메뉴 항목 사본 지움 (설치된 항목이 보임): ") + target;
        }
    } else if ((targetInfo.exists() || targetInfo.isSymLink()) && !ours) {
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too:
        // such a link also counts as the user's.
        changes << QStringLiteral("메뉴 항목은 사용자가 둔 것을 그대로 둠: ") + target;
    } else {
        const std::optional<QByteArray> entry = readRegularFile(source);
        if (!entry) throw MenuEntryError(QStringLiteral("읽을 수 없습니다: ") + source);
        // The icons first: the entry names one of them by its path.
        if (copyIcons(*folder, places.userData))
            changes << QStringLiteral("아이콘 씀: ") + places.userData + QStringLiteral("/icons/hicolor");
        if (writeIfChanged(target, copyFor(*entry, places.executable, source, iconPath(places.userData)))) {
            changes << QStringLiteral("메뉴 항목 씀: ") + target + QStringLiteral(" → ") + places.executable;
            // A menu that hid the entry while its TryExec named a program no longer there
            // (the install moved) reads the whole folder again when the folder's time
            // changes, not only the entry it still has.
            ::utimes(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), nullptr);
        }
    }
    // Runs whichever branch was taken above, as launch at login needs the right path even where no
    // menu copy is kept. An exception above skips it.
    if (refreshAutostart(places.autostartEntry, places.executable))
        changes << QStringLiteral("자동 시작 항목을 이 경로로 고침: ") + places.executable;
    return changes;
}

void MenuEntry::refreshInBackground() {
    // current() is evaluated in the caller, before the task is queued, so the worker has its own
    // copy of the paths. An exception must not leave the task, as it would end the program.
    QThreadPool::globalInstance()->start([places = current()] {
        try {
            for (const QString& change : refresh(places)) DebugLog::shared().record(change);
        } catch (const std::exception& e) {
            DebugLog::shared().record(Error::describe(e));
        }
    });
}

} // namespace vt
