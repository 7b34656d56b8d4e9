/*
 * Gathers the PNG files under the `:/app-icon` resource folder into one multi-size icon and sets
 * it, with the desktop file name, for the whole application.
 */
#include "Platform/System/AppIcon.h"

#include <QDirIterator>
#include <QGuiApplication>

namespace vt {

const QString AppIcon::name = QStringLiteral("vellumtape");

QIcon AppIcon::icon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/app-icon"), {QStringLiteral("*.png")}, QDir::Files);
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

void AppIcon::apply() {
    QGuiApplication::setWindowIcon(icon());
    QGuiApplication::setDesktopFileName(name);
}

} // namespace vt
