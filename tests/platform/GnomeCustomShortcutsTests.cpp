#include "Platform/System/GnomeCustomShortcuts.h"

// GLib's headers name a field "signals", which Qt's keyword macro would replace.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND // the backend's own interface: which store keeps the settings
#include <gio/gsettingsbackend.h>
#pragma pop_macro("signals")

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "VellumtapeCore/Shortcuts/GnomeShortcutText.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <utility>
#include <vector>

using namespace vt;

namespace {

namespace G = GnomeShortcutText;
using Entry = DesktopShortcutRoute::Entry;

// GNOME's two schemas of custom shortcuts, as gnome-settings-daemon installs them (the keys
// the program uses).
constexpr const char* schemaXml = R"(<schemalist>
  <schema id="org.gnome.settings-daemon.plugins.media-keys" path="/org/gnome/settings-daemon/plugins/media-keys/">
    <key name="custom-keybindings" type="as"><default>[]</default></key>
  </schema>
  <schema id="org.gnome.settings-daemon.plugins.media-keys.custom-keybinding">
    <key name="name" type="s"><default>''</default></key>
    <key name="binding" type="s"><default>''</default></key>
    <key name="command" type="s"><default>''</default></key>
  </schema>
</schemalist>
)";

// A settings store of the test's own: GNOME's schemas compiled into a folder, the values
// kept in memory. It counts what is written to it.
class SettingsStore {
public:
    SettingsStore() {
        QFile xml(dir_.filePath(QStringLiteral("gnome-media-keys.gschema.xml")));
        xml.open(QIODevice::WriteOnly);
        xml.write(schemaXml);
        xml.close();
        compiled_ = QProcess::execute(QStringLiteral("glib-compile-schemas"), {dir_.path()}) == 0;
        if (!compiled_) return;
        schemas_ = g_settings_schema_source_new_from_directory(dir_.path().toUtf8().constData(), nullptr, TRUE, nullptr);
        backend_ = g_memory_settings_backend_new();
        list_ = settings(nullptr);
        watch(list_);
        for (const char* name : {"showSettings", "togglePause", "uploadFile"}) {
            GSettings* entry = settings(G::entryPath(QString::fromLatin1(name)).toUtf8().constData());
            watch(entry);
            entries_ << entry;
        }
    }
    ~SettingsStore() {
        for (GSettings* s : std::as_const(entries_)) g_object_unref(s);
        if (list_) g_object_unref(list_);
        if (backend_) g_object_unref(backend_);
        if (schemas_) g_settings_schema_source_unref(schemas_);
    }
    bool ok() const { return compiled_ && schemas_; }

    std::shared_ptr<GnomeCustomShortcuts> route(const QString& program) const {
        return GnomeCustomShortcuts::open(program, schemas_, backend_);
    }

    // The keys written since the last look ("custom-keybindings", "uploadFile binding").
    QStringList takeWrites() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return std::exchange(writes_, {});
    }

    QStringList list() const {
        QStringList paths;
        gchar** listed = g_settings_get_strv(list_, G::listKey);
        for (gchar** p = listed; *p; ++p) paths << QString::fromUtf8(*p);
        g_strfreev(listed);
        return paths;
    }
    void setList(const QStringList& paths) {
        QList<QByteArray> bytes;
        std::vector<const gchar*> strv;
        for (const QString& p : paths) bytes << p.toUtf8();
        for (const QByteArray& b : std::as_const(bytes)) strv.push_back(b.constData());
        strv.push_back(nullptr);
        g_settings_set_strv(list_, G::listKey, strv.data());
    }
    QString value(int entry, const char* key) const {
        gchar* text = g_settings_get_string(entries_.at(entry), key);
        const QString value = QString::fromUtf8(text);
        g_free(text);
        return value;
    }

    // As GNOME's settings write it.
    void setValue(int entry, const char* key, const char* value) { g_settings_set_string(entries_.at(entry), key, value); }

private:
    GSettings* settings(const char* path) const {
        GSettingsSchema* schema =
            g_settings_schema_source_lookup(schemas_, path ? G::entrySchema : G::schema, FALSE);
        GSettings* s = g_settings_new_full(schema, backend_, path);
        g_settings_schema_unref(schema);
        return s;
    }
    void watch(GSettings* s) {
        g_signal_connect(s, "changed", G_CALLBACK(+[](GSettings* settings, const gchar* key, gpointer self) {
                             gchar* path = nullptr;
                             g_object_get(settings, "path", &path, nullptr);
                             const QString entry = QString::fromUtf8(path).section(QLatin1Char('/'), -2, -2);
                             g_free(path);
                             static_cast<SettingsStore*>(self)->writes_
                                 << (QString::fromUtf8(key) == QLatin1String(G::listKey)
                                         ? QString::fromUtf8(key)
                                         : entry.mid(QStringLiteral("vellumtape-").size()) + QLatin1Char(' ') +
                                               QString::fromUtf8(key));
                         }),
                         this);
    }

    QTemporaryDir dir_;
    bool compiled_ = false;
    GSettingsSchemaSource* schemas_ = nullptr;
    GSettingsBackend* backend_ = nullptr;
    GSettings* list_ = nullptr;
    QList<GSettings*> entries_; // showSettings, togglePause, uploadFile
    QStringList writes_;
};

const QString program = QStringLiteral("/opt/vellum tape/vellumtape");
const Shortcut ctrlAltSuperP(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
const Shortcut ctrlShiftU(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
const QList<Entry> entries{{"showSettings", std::nullopt}, {"togglePause", ctrlAltSuperP}, {"uploadFile", std::nullopt}};

} // namespace

// Entering the shortcuts writes each entry and adds it to GNOME's list beside what is there.
// The next start reads the entries back and writes nothing while nothing changed, and only
// what changed when a shortcut did; taking them out leaves the user's own entries.
TEST(GnomeCustomShortcuts, WritesOnlyWhatDiffersFromTheStoredEntries) {
    SettingsStore store;
    ASSERT_TRUE(store.ok()) << "GNOME's schemas did not compile";
    const QString users = QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");
    store.setList({users});
    store.takeWrites();
    {
        auto first = store.route(program);
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->isOn());
        ASSERT_TRUE(first->turnOn(entries));
        EXPECT_TRUE(first->isOn());
    }
    EXPECT_EQ(store.list(), (QStringList{users, G::entryPath("showSettings"), G::entryPath("togglePause"),
                                         G::entryPath("uploadFile")}));
    EXPECT_EQ(store.value(1, "binding"), QStringLiteral("<Control><Alt><Super>p"));
    EXPECT_EQ(store.value(1, "command"), G::command(program, "togglePause"));
    EXPECT_EQ(store.value(0, "name"), QStringLiteral("vellumtape: ") + HotkeyActions::title(HotkeyAction::showSettings));
    EXPECT_EQ(store.value(2, "binding"), QString());
    EXPECT_EQ(store.takeWrites().size(), 8); // three names, three commands, one binding, the list

    // The next start: the same entries, nothing written.
    auto route = store.route(program);
    ASSERT_TRUE(route);
    EXPECT_TRUE(route->isOn());
    route->update(entries);
    EXPECT_EQ(store.takeWrites(), QStringList{});

    // One shortcut changed: its binding alone.
    QList<Entry> changed = entries;
    changed[2].shortcut = ctrlShiftU;
    route->update(changed);
    EXPECT_EQ(store.takeWrites(), QStringList{QStringLiteral("uploadFile binding")});
    EXPECT_EQ(store.value(2, "binding"), QStringLiteral("<Control><Shift>u"));

    // The program moved: the commands alone.
    auto moved = store.route(QStringLiteral("/usr/local/bin/vellumtape"));
    moved->update(changed);
    EXPECT_EQ(store.takeWrites(), (QStringList{QStringLiteral("showSettings command"), QStringLiteral("togglePause command"),
                                               QStringLiteral("uploadFile command")}));

    // Taken out: the user's own entry stays.
    moved->turnOff();
    EXPECT_FALSE(moved->isOn());
    EXPECT_EQ(store.list(), QStringList{users});
    EXPECT_EQ(store.value(2, "binding"), QString());
    store.takeWrites();
    moved->update(changed); // nothing while they are out
    EXPECT_EQ(store.takeWrites(), QStringList{});
}

// The keys the user gives the program's entries in GNOME's settings are read back; the
// program's next start (the facility takes them over first) writes none of them over, nor
// a key the program has no name for.
TEST(GnomeCustomShortcuts, KeysGivenInGnomesSettingsAreReadBackAndKept) {
    vt::test::TestHome home;
    SettingsStore store;
    ASSERT_TRUE(store.ok()) << "GNOME's schemas did not compile";
    ASSERT_TRUE(store.route(program)->turnOn(entries));
    store.setValue(0, "binding", "<Super>F9");
    store.setValue(2, "binding", "<Super>KP_1");
    store.takeWrites();

    auto route = store.route(program);
    const auto held = route->bindings();
    EXPECT_EQ(held.value("showSettings"), Shortcut(Qt::Key_F9, Qt::MetaModifier));
    EXPECT_EQ(held.value("togglePause"), ctrlAltSuperP);
    EXPECT_FALSE(held.contains("uploadFile")) << "no key of the program's for it";

    GlobalHotKeys keys(Preferences::shared());
    keys.setDesktopRoute(route);
    HotkeyActions::registerNames(keys);
    QCoreApplication::processEvents();
    EXPECT_EQ(keys.shortcut("showSettings"), Shortcut(Qt::Key_F9, Qt::MetaModifier));
    EXPECT_EQ(store.takeWrites(), QStringList{});
    EXPECT_EQ(store.value(0, "binding"), QStringLiteral("<Super>F9"));
    EXPECT_EQ(store.value(2, "binding"), QStringLiteral("<Super>KP_1"));
    keys.setDesktopRoute(nullptr);
}

// Where GNOME's shortcut schemas are not installed there is no route to offer.
TEST(GnomeCustomShortcuts, NoneWithoutGnomesSchemas) {
    QTemporaryDir empty;
    GSettingsSchemaSource* none = g_settings_schema_source_new_from_directory(empty.path().toUtf8().constData(), nullptr,
                                                                              TRUE, nullptr);
    GSettingsBackend* backend = g_memory_settings_backend_new();
    EXPECT_FALSE(GnomeCustomShortcuts::open(program, none, backend));
    if (none) g_settings_schema_source_unref(none);
    g_object_unref(backend);
    vt::test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_FALSE(GnomeCustomShortcuts::detect(program));
}
