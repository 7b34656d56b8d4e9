/*
 * Turns starting at login on and off by writing or removing a desktop entry in the user's
 * autostart folder. That file is the only state: `isEnabled` looks for it, and `setEnabled`
 * composes it from the running executable's path, quoted by `execArgument`, and reports failures
 * as `LoginItemError`.
 */
#include "Platform/System/LoginItem.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "Platform/System/AppIcon.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vt {

QString LoginItem::entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/vellumtape.desktop");
}

bool LoginItem::isEnabled() { return isRegularFile(entryPath()); }

// Quotes are added only when a reserved character occurs or the argument is empty. For example,
// `/opt/my $app` becomes `"/opt/my \\$app"`, and a single backslash becomes four.
QString LoginItem::execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        if (reserved.contains(c)) needsQuotes = true;
    QString out;
    for (QChar c : argument) {
        // A single `%` would start a field code, so it is doubled with or without quotes:
        // `/opt/50%` gives `/opt/50%%`.
        if (c == u'%') {
            out += QStringLiteral("%%");
        } else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) {
            // Quoting rule (backslash before the character), then the string rule that
            // doubles every backslash.
            out += c == u'\\' ? QStringLiteral("\\\\\\\\") : QStringLiteral("\\\\") + c;
        } else {
            out += c;
        }
    }
    return needsQuotes ? u'"' + out + u'"' : out;
}

QByteArray LoginItem::desktopEntry(const QString& executable) {
    // Both values go into one `arg` call, since a second call would also replace a `%2` that came
    // from the path.
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=vellumtape\n"
                                  "Comment=회의 녹음기\n"
                                  "Exec=%1\n"
                                  "Icon=%2\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(execArgument(executable), AppIcon::name);
    return text.toUtf8();
}

void LoginItem::setEnabled(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        // `exists` follows links and is false for a dangling one, so the link itself is tested
        // too.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            QFile file(path);
            if (!file.remove()) throw LoginItemError(file.errorString());
        }
        DebugLog::shared().record(QStringLiteral("로그인 시 자동 시작 끔"));
        return;
    }
    const QString executable = QCoreApplication::applicationFilePath();
    // `execArgument` leaves line breaks as they are, and one would end the `Exec` line early.
    if (executable.contains(u'\n') || executable.contains(u'\r'))
        throw LoginItemError(QStringLiteral("실행 파일 경로에 줄바꿈이 있습니다"));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw LoginItemError(QStringLiteral("폴더를 만들 수 없습니다: ") + folder);
    try {
        writeFileAtomically(path, desktopEntry(executable));
    } catch (const Error& e) {
        throw LoginItemError(e.message());
    }
    DebugLog::shared().record(QStringLiteral("로그인 시 자동 시작 켬"));
}

} // namespace vt
