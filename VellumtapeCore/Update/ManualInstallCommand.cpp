/*
 * Builds the shell text for installing a downloaded release by hand. installFolder picks the
 * target folder, and command() splits it into parent and name and passes each path through
 * quoted(), so spaces and quotes in a path stay part of one word.
 */
#include "VellumtapeCore/Update/ManualInstallCommand.h"

#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Update/InstalledFolder.h"

#include <QDir>
#include <QFileInfo>

namespace vt {

QString ManualInstallCommand::installFolder(const QString& installedAppPath) {
    if (!installedAppPath.isEmpty() && InstalledFolder::isOwn(installedAppPath)) return QDir::cleanPath(installedAppPath);
    return QDir::homePath() + QStringLiteral("/.local/opt/vellumtape");
}

QString ManualInstallCommand::quoted(const QString& text) {
    QString out = text;
    // Each single quote closes the word, adds an escaped quote and opens the word again: it's
    // becomes 'it'\''s'.
    out.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + out + u'\'';
}

QString ManualInstallCommand::shown(const QString& path) { return AppPaths::shown(path); }

QString ManualInstallCommand::command(const QString& folder, const QString& downloads) {
    // Cleaning drops a trailing slash, without which fileName() would be empty: "/opt/vellumtape/"
    // gives the parent "/opt" and the name "vellumtape".
    const QFileInfo target(QDir::cleanPath(folder));
    const QString parent = quoted(target.absolutePath());
    const QString name = quoted(target.fileName());
    const QString old = quoted(target.fileName() + QStringLiteral(".old"));
    const QString suffix = QStringLiteral("-linux-x86_64.tar.xz");
    // mv -T takes its target as the final name, so a folder is not moved into an existing one.
    return QStringLiteral("mkdir -p ") + parent + QStringLiteral(" && cd ") + parent + QStringLiteral(" &&\n") +
           QStringLiteral("f=$(ls -t ") + quoted(QDir::cleanPath(downloads)) + QStringLiteral("/vellumtape-*") + suffix +
           QStringLiteral(" | head -n 1) &&\n") +
           QStringLiteral("tar -xJf \"$f\" && rm -rf ") + old + QStringLiteral(" &&\n") +
           QStringLiteral("{ [ ! -e ") + name + QStringLiteral(" ] || mv -T ") + name + u' ' + old + QStringLiteral("; } &&\n") +
           QStringLiteral("mv -T \"$(basename \"$f\" ") + suffix + QStringLiteral(")\" ") + name + QStringLiteral(" &&\n") +
           QStringLiteral("(setsid ") + name + QStringLiteral("/bin/vellumtape >/dev/null 2>&1 &)");
}

} // namespace vt
