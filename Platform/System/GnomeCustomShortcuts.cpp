#include "System/GnomeCustomShortcuts.h"

#include "Logging/DebugLog.h"
#include "Shortcuts/GnomeShortcutText.h"
#include "Shortcuts/HotkeyAction.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace vt {
namespace {

namespace G = GnomeShortcutText;

QString titleOf(const QString& name) {
    for (HotkeyAction action : HotkeyActions::all)
        if (HotkeyActions::name(action) == name) return QStringLiteral("vellumtape: ") + HotkeyActions::title(action);
    return QStringLiteral("vellumtape: ") + name;
}

} // namespace

std::shared_ptr<GnomeCustomShortcuts> GnomeCustomShortcuts::detect(const QString& program) {
    const QString desktop = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    if (!desktop.split(QLatin1Char(':')).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive)) return nullptr;
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) return nullptr;
    auto route = std::make_shared<GnomeCustomShortcuts>(program, gsettings);
    const auto paths = route->listedPaths();
    if (!paths) return nullptr;
    for (const QString& path : *paths) route->on_ = route->on_ || G::isOwnEntry(path);
    return route;
}

GnomeCustomShortcuts::GnomeCustomShortcuts(QString program, QString gsettings)
    : program_(std::move(program)), gsettings_(std::move(gsettings)) {}

bool GnomeCustomShortcuts::run(const QStringList& arguments, QString* output) const {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(gsettings_, arguments);
    // gsettings answers from dconf at once; a hung one is given up rather than waited on.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(500);
        DebugLog::shared().record(QStringLiteral("GNOME 단축키 설정: gsettings 가 답하지 않음"));
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        DebugLog::shared().record(QStringLiteral("GNOME 단축키 설정 실패: ") +
                                  QString::fromUtf8(process.readAllStandardError()).trimmed());
        return false;
    }
    if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

std::optional<QStringList> GnomeCustomShortcuts::listedPaths() const {
    QString text;
    if (!run({QStringLiteral("get"), QString::fromLatin1(G::schema), QString::fromLatin1(G::listKey)}, &text))
        return std::nullopt;
    return G::parseStringArray(text);
}

bool GnomeCustomShortcuts::writeList(const QStringList& paths) const {
    return run({QStringLiteral("set"), QString::fromLatin1(G::schema), QString::fromLatin1(G::listKey), G::stringArray(paths)});
}

bool GnomeCustomShortcuts::writeEntry(const Entry& entry) const {
    const QString schema = QString::fromLatin1(G::entrySchema) + QLatin1Char(':') + G::entryPath(entry.name);
    const auto accelerator = entry.shortcut ? G::accelerator(*entry.shortcut) : std::nullopt;
    return run({QStringLiteral("set"), schema, QStringLiteral("name"), G::string(titleOf(entry.name))}) &&
           run({QStringLiteral("set"), schema, QStringLiteral("command"), G::string(G::command(program_, entry.name))}) &&
           run({QStringLiteral("set"), schema, QStringLiteral("binding"), G::string(accelerator.value_or(QString()))});
}

bool GnomeCustomShortcuts::turnOn(const QList<Entry>& entries) {
    auto paths = listedPaths();
    if (!paths) return false;
    for (const Entry& entry : entries)
        if (!writeEntry(entry)) return false;
    for (const Entry& entry : entries)
        if (!paths->contains(G::entryPath(entry.name))) *paths << G::entryPath(entry.name);
    if (!writeList(*paths)) return false;
    on_ = true;
    DebugLog::shared().record(QStringLiteral("GNOME 사용자 지정 단축키로 등록함"));
    return true;
}

void GnomeCustomShortcuts::update(const QList<Entry>& entries) {
    if (!on_) return;
    for (const Entry& entry : entries) writeEntry(entry);
}

void GnomeCustomShortcuts::turnOff() {
    auto paths = listedPaths();
    if (paths) {
        QStringList kept;
        QStringList ours;
        for (const QString& path : *paths) (G::isOwnEntry(path) ? ours : kept) << path;
        writeList(kept);
        for (const QString& path : ours)
            run({QStringLiteral("reset-recursively"), QString::fromLatin1(G::entrySchema) + QLatin1Char(':') + path});
    }
    on_ = false;
    DebugLog::shared().record(QStringLiteral("GNOME 사용자 지정 단축키 등록을 해제함"));
}

} // namespace vt
