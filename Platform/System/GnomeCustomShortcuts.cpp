/*
 * Keeps the program's shortcuts as GNOME custom shortcut entries, each under its own settings
 * path, plus one shared list of the paths in use. `detect` checks the desktop and the settings
 * store and hands over to `open`, which builds the object only when both schemas are found.
 * Whether the route is on is read from the list and not remembered here, so turning on writes the
 * entries before listing them, and turning off unlists them before clearing them.
 */
#include "Platform/System/GnomeCustomShortcuts.h"

// GLib's headers name a field "signals", which Qt's keyword macro would replace.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND // the backend's own interface: which store keeps the settings
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Shortcuts/GnomeShortcutText.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <algorithm>
#include <utility>
#include <vector>

namespace vt {
namespace {

namespace G = GnomeShortcutText;

// A name that matches no known action still gets a title, made from the name itself.
QString titleOf(const QString& name) {
    for (HotkeyAction action : HotkeyActions::all)
        if (HotkeyActions::name(action) == name) return QStringLiteral("vellumtape: ") + HotkeyActions::title(action);
    return QStringLiteral("vellumtape: ") + name;
}

// The order must match `wanted` in `writeEntry`, where index 2 is the binding.
constexpr const char* entryKeys[] = {"name", "command", "binding"};

} // namespace

// Owns one reference to each member that is not null and drops it on destruction, so a copy would
// release them twice; it is held through a `unique_ptr`.
struct GnomeCustomShortcuts::Store {
    GSettingsSchema* entrySchema = nullptr;
    GSettingsBackend* backend = nullptr; // null: the desktop's own
    GSettings* list = nullptr;

    ~Store() {
        if (list) g_object_unref(list);
        if (backend) g_object_unref(backend);
        if (entrySchema) g_settings_schema_unref(entrySchema);
    }

    // One entry's settings (its path under the list's folder).
    GSettings* entry(const QString& path) const {
        // The path is passed explicitly because all entries share one schema. The caller owns the
        // result and must unref it.
        return g_settings_new_full(entrySchema, backend, path.toUtf8().constData());
    }

    bool setList(const QStringList& paths) const {
        // `bytes` keeps the UTF-8 buffers alive while `strv` points into them; the closing null
        // pointer marks the end for GLib.
        QList<QByteArray> bytes;
        for (const QString& path : paths) bytes << path.toUtf8();
        std::vector<const gchar*> strv;
        for (const QByteArray& b : std::as_const(bytes)) strv.push_back(b.constData());
        strv.push_back(nullptr);
        return g_settings_set_strv(list, G::listKey, strv.data());
    }
};

std::shared_ptr<GnomeCustomShortcuts> GnomeCustomShortcuts::detect(const QString& program) {
    const QString desktop = QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    // The variable is a colon-separated list: `ubuntu:GNOME` splits into two names and matches,
    // `KDE` does not.
    if (!desktop.split(QLatin1Char(':')).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive)) return nullptr;
    // A store that keeps nothing (GIO falls back on one in memory when the desktop's is
    // missing) would lose the shortcuts at once.
    GSettingsBackend* backend = g_settings_backend_get_default();
    // GIO's in-memory backend has the type name `GMemorySettingsBackend`, which this substring
    // test catches.
    const bool keeps = backend && !QByteArray(G_OBJECT_TYPE_NAME(backend)).contains("Memory");
    if (backend) g_object_unref(backend);
    if (!keeps) {
        DebugLog::shared().record(QStringLiteral("GNOME 단축키 설정 없음: 설정 저장소가 없음"));
        return nullptr;
    }
    // Writes go to the store's service in the background: the last ones are seen out
    // before the program ends.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { g_settings_sync(); });
    return open(program, g_settings_schema_source_get_default(), nullptr);
}

std::shared_ptr<GnomeCustomShortcuts> GnomeCustomShortcuts::open(const QString& program, GSettingsSchemaSource* schemas,
                                                                 GSettingsBackend* backend) {
    if (!schemas) return nullptr;
    // TRUE searches the parent sources as well. Schemas and list key are looked up first because
    // GLib aborts the process when settings are opened on a missing schema or a missing key is
    // read.
    GSettingsSchema* listSchema = g_settings_schema_source_lookup(schemas, G::schema, TRUE);
    GSettingsSchema* entrySchema = g_settings_schema_source_lookup(schemas, G::entrySchema, TRUE);
    const bool found = listSchema && entrySchema && g_settings_schema_has_key(listSchema, G::listKey);
    if (!found) {
        if (listSchema) g_settings_schema_unref(listSchema);
        if (entrySchema) g_settings_schema_unref(entrySchema);
        DebugLog::shared().record(QStringLiteral("GNOME 단축키 설정 없음: 스키마가 설치되어 있지 않음"));
        return nullptr;
    }
    auto store = std::make_unique<Store>();
    store->entrySchema = entrySchema;
    // The caller keeps its own reference; the store takes another for its destructor to drop.
    store->backend = backend ? G_SETTINGS_BACKEND(g_object_ref(backend)) : nullptr;
    store->list = g_settings_new_full(listSchema, store->backend, nullptr);
    // The settings object holds the list schema by itself from here on, while `entrySchema` stays
    // with the store for opening entries later.
    g_settings_schema_unref(listSchema);
    return std::shared_ptr<GnomeCustomShortcuts>(new GnomeCustomShortcuts(program, std::move(store)));
}

GnomeCustomShortcuts::GnomeCustomShortcuts(QString program, std::unique_ptr<Store> store)
    : program_(std::move(program)), store_(std::move(store)) {}

// Defined here, where `Store` is a complete type, because the `unique_ptr` has to delete it.
GnomeCustomShortcuts::~GnomeCustomShortcuts() = default;

QStringList GnomeCustomShortcuts::listedPaths() const {
    QStringList paths;
    gchar** listed = g_settings_get_strv(store_->list, G::listKey);
    for (gchar** p = listed; p && *p; ++p) paths << QString::fromUtf8(*p);
    g_strfreev(listed);
    return paths;
}

bool GnomeCustomShortcuts::isOn() const {
    const QStringList paths = listedPaths();
    return std::any_of(paths.cbegin(), paths.cend(), [](const QString& path) { return G::isOwnEntry(path); });
}

// Compares each key with its stored text and goes on to the remaining keys after a failed write;
// the result is true only when no write failed. With `keepUnknownBinding`, a binding that is set,
// is not `disabled` and cannot be read by `shortcutOf` counts as unchanged.
bool GnomeCustomShortcuts::writeEntry(const Entry& entry, bool keepUnknownBinding) const {
    GSettings* settings = store_->entry(G::entryPath(entry.name));
    const auto accelerator = entry.shortcut ? G::accelerator(*entry.shortcut) : std::nullopt;
    const QString wanted[] = {titleOf(entry.name), G::command(program_, entry.name), accelerator.value_or(QString())};
    bool written = true;
    for (int i = 0; i < 3; ++i) {
        gchar* stored = g_settings_get_string(settings, entryKeys[i]);
        const QString was = QString::fromUtf8(stored);
        g_free(stored);
        bool same = was == wanted[i];
        // A binding the user gave there that the program has no key for stays theirs.
        if (i == 2 && keepUnknownBinding && !was.trimmed().isEmpty() && was != QLatin1String("disabled") &&
            !G::shortcutOf(was))
            same = true;
        // The write stands to the left of `&&`, so an earlier failure does not skip it.
        if (!same) written = g_settings_set_string(settings, entryKeys[i], wanted[i].toUtf8().constData()) && written;
    }
    g_object_unref(settings);
    return written;
}

// A listed path already has its command and binding, since the list is written last. A failed
// entry ends the call with the list untouched, though entries written before it stay stored.
// Unlike `update`, this replaces bindings that cannot be read.
bool GnomeCustomShortcuts::turnOn(const QList<Entry>& entries) {
    for (const Entry& entry : entries)
        if (!writeEntry(entry, false)) {
            DebugLog::shared().record(QStringLiteral("GNOME 단축키 설정 실패: 항목을 쓸 수 없음"));
            return false;
        }
    QStringList paths = listedPaths();
    const QStringList before = paths;
    // `paths` grows inside the loop, so a name given twice is listed once, and paths already
    // present keep their places.
    for (const Entry& entry : entries)
        if (!paths.contains(G::entryPath(entry.name))) paths << G::entryPath(entry.name);
    if (paths != before && !store_->setList(paths)) {
        DebugLog::shared().record(QStringLiteral("GNOME 단축키 설정 실패: 목록을 쓸 수 없음"));
        return false;
    }
    DebugLog::shared().record(QStringLiteral("GNOME 사용자 지정 단축키로 등록함"));
    return true;
}

// An empty or `disabled` binding gives the name with no shortcut, while an unreadable one leaves
// the name out, so a caller can tell a cleared shortcut from one it must not touch.
QHash<QString, std::optional<Shortcut>> GnomeCustomShortcuts::bindings() const {
    QHash<QString, std::optional<Shortcut>> held;
    for (const QString& path : listedPaths()) {
        if (!G::isOwnEntry(path)) continue;
        QString name = path.mid(G::entryPath(QString()).size() - 1);
        if (name.endsWith(QLatin1Char('/'))) name.chop(1);
        if (name.isEmpty()) continue;
        GSettings* settings = store_->entry(path);
        gchar* stored = g_settings_get_string(settings, "binding");
        const QString binding = QString::fromUtf8(stored).trimmed();
        g_free(stored);
        g_object_unref(settings);
        if (binding.isEmpty() || binding == QLatin1String("disabled")) {
            held.insert(name, std::nullopt);
        } else if (const auto shortcut = G::shortcutOf(binding)) {
            held.insert(name, shortcut);
        } else {
            DebugLog::shared().record(QStringLiteral("GNOME 단축키를 읽을 수 없음: %1 = %2").arg(name, binding));
        }
    }
    return held;
}

// Does nothing once the user has taken all the program's entries out of the list. The list itself
// is not changed here: an entry missing from it is written but stays unlisted.
void GnomeCustomShortcuts::update(const QList<Entry>& entries) {
    if (!isOn()) return;
    for (const Entry& entry : entries) writeEntry(entry, true);
}

// The paths leave the list before their keys are reset; the other order would leave entries listed
// with their commands already gone. The remaining paths keep their order.
void GnomeCustomShortcuts::turnOff() {
    QStringList kept;
    QStringList ours;
    for (const QString& path : listedPaths()) (G::isOwnEntry(path) ? ours : kept) << path;
    if (!ours.isEmpty()) store_->setList(kept);
    for (const QString& path : std::as_const(ours)) {
        GSettings* settings = store_->entry(path);
        for (const char* key : entryKeys) g_settings_reset(settings, key);
        g_object_unref(settings);
    }
    DebugLog::shared().record(QStringLiteral("GNOME 사용자 지정 단축키 등록을 해제함"));
}

} // namespace vt
