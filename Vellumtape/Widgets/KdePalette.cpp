/*
 * Builds a QPalette from the colour entries of a kdeglobals file and applies it again when that
 * file changes. read() starts from a fallback palette and overwrites what the file defines.
 * follow() watches the file and its folder, waits for the changes to settle, then calls read()
 * with the application's current palette as the fallback. An empty path from sessionFile() makes
 * follow() do nothing.
 */
#include "Vellumtape/Widgets/KdePalette.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "Vellumtape/Widgets/RoleColor.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace vt {

namespace {

std::optional<QColor> schemeColor(const QSettings& settings, const char* key) {
    // QSettings splits a comma-separated INI value into a list, so "10,20,30" arrives as three
    // strings. Values past the third are ignored.
    const QStringList rgb = settings.value(QLatin1String(key)).toStringList();
    if (rgb.size() < 3) return std::nullopt;
    bool r = false, g = false, b = false;
    const QColor c(rgb[0].toInt(&r), rgb[1].toInt(&g), rgb[2].toInt(&b));
    // The flags catch text that is not a number; isValid catches numbers out of range, such as
    // 300.
    if (!r || !g || !b || !c.isValid()) return std::nullopt;
    return c;
}

} // namespace

QPalette KdePalette::read(const QString& kdeglobals, const QPalette& fallback) {
    if (!QFileInfo(kdeglobals).isFile()) return fallback;
    const QSettings settings(kdeglobals, QSettings::IniFormat);
    const std::optional<QColor> button = schemeColor(settings, "Colors:Button/BackgroundNormal");
    // Button is the one required colour, because the disabled group and the shades below are
    // computed from it.
    if (!button) return fallback;
    QPalette p = fallback;
    p.setColor(QPalette::Button, *button);
    const std::pair<QPalette::ColorRole, const char*> roles[] = {
        {QPalette::Window, "Colors:Window/BackgroundNormal"},
        {QPalette::Text, "Colors:View/ForegroundNormal"},
        {QPalette::WindowText, "Colors:Window/ForegroundNormal"},
        {QPalette::Base, "Colors:View/BackgroundNormal"},
        {QPalette::Highlight, "Colors:Selection/BackgroundNormal"},
        {QPalette::HighlightedText, "Colors:Selection/ForegroundNormal"},
        {QPalette::AlternateBase, "Colors:View/BackgroundAlternate"},
        {QPalette::ButtonText, "Colors:Button/ForegroundNormal"},
        {QPalette::Link, "Colors:View/ForegroundLink"},
        {QPalette::LinkVisited, "Colors:View/ForegroundVisited"},
        {QPalette::ToolTipBase, "Colors:Tooltip/BackgroundNormal"},
        {QPalette::ToolTipText, "Colors:Tooltip/ForegroundNormal"},
    };
    // A role whose key is absent or malformed keeps the fallback's colour. setColor without a
    // group writes the disabled group as well, so the disabled colours have to be set after this
    // loop.
    for (const auto& [role, key] : roles)
        if (const auto c = schemeColor(settings, key)) p.setColor(role, *c);
    // The disabled group and the shades, derived from the button colour as Qt does.
    int h = 0, s = 0, v = 0;
    button->getHsv(&h, &s, &v);
    const bool light = v > 128;
    // QColor::darker with a factor below 100 brightens, so on a dark scheme the "dark" shades are
    // lighter than the button. A button of value 200 gives a dark of 100; one of value 60 gives
    // 120.
    const QColor dark = button->darker(light ? 200 : 50), dark150 = button->darker(light ? 150 : 75);
    const QColor light150 = button->lighter(light ? 150 : 200), lightest = button->lighter(light ? 200 : 150);
    p.setColor(QPalette::Disabled, QPalette::WindowText, dark);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, dark);
    p.setColor(QPalette::Disabled, QPalette::Button, *button);
    p.setColor(QPalette::Disabled, QPalette::Text, dark);
    p.setColor(QPalette::Disabled, QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::Base, *button);
    p.setColor(QPalette::Disabled, QPalette::Window, *button);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark150);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, light150);
    p.setColor(QPalette::Light, lightest);
    p.setColor(QPalette::Midlight, light150);
    p.setColor(QPalette::Mid, dark150);
    p.setColor(QPalette::Dark, dark);
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

QString KdePalette::sessionFile() {
    // Either variable is enough to count as a Plasma session; the desktop name is matched in any
    // case.
    if (qEnvironmentVariable("KDE_FULL_SESSION") != QLatin1String("true") &&
        !qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive))
        return {};
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QStringLiteral("/kdeglobals");
}

void KdePalette::follow(const QString& kdeglobals, QObject* owner) {
    if (kdeglobals.isEmpty()) return;
    auto* watcher = new QFileSystemWatcher(owner);
    const QString folder = QFileInfo(kdeglobals).absolutePath();
    // A watcher drops a file that is deleted or replaced by another. The folder's signal still
    // reports the new file, and also one that did not exist at the start.
    watcher->addPath(folder);
    if (QFileInfo(kdeglobals).isFile()) watcher->addPath(kdeglobals);
    // A scheme switch writes the file more than once, by replacing it: one read after the last.
    auto* settle = new QTimer(watcher);
    settle->setSingleShot(true);
    settle->setInterval(150);
    QObject::connect(settle, &QTimer::timeout, watcher, [watcher, kdeglobals] {
        // Takes up the file again after a replacement; without this, later writes in place would
        // go unnoticed.
        if (QFileInfo(kdeglobals).isFile() && !watcher->files().contains(kdeglobals)) watcher->addPath(kdeglobals);
        const QPalette now = QApplication::palette();
        // With the current palette as fallback, a file that is gone or has no Button colour
        // changes no scheme colours.
        const QPalette scheme = read(kdeglobals, now);
        // The folder also signals for other files in it. Comparing the finished palette,
        // placeholder included, avoids restyling every widget when nothing changed.
        if (RoleColor::withReadablePlaceholder(scheme) == now) return;
        DebugLog::shared().record(QStringLiteral("데스크톱 색 구성 바뀜: 창 배경 ") + scheme.color(QPalette::Window).name());
        QApplication::setPalette(RoleColor::withReadablePlaceholder(scheme));
        // Widgets under a style sheet keep the palette they were polished with: they are
        // polished again over the new one.
        for (QWidget* w : QApplication::allWidgets())
            if (!w->styleSheet().isEmpty()) {
                const QString sheet = w->styleSheet();
                w->setStyleSheet(QString());
                w->setStyleSheet(sheet);
            }
    });
    // start() on a running timer begins the wait anew: changes at 0, 40 and 90 ms lead to one read
    // at about 240 ms.
    const auto changed = [settle](const QString&) { settle->start(); };
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, settle, changed);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, settle, changed);
}

} // namespace vt
