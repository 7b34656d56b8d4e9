#pragma once

#include "VellumtapeCore/Shortcuts/DesktopShortcutRoute.h"

#include <QString>
#include <QStringList>

#include <memory>

struct _GSettingsBackend;
struct _GSettingsSchemaSource;

namespace vt {

// GNOME's custom keyboard shortcuts (Settings → Keyboard → Custom Shortcuts, kept by
// gnome-settings-daemon under org.gnome.settings-daemon.plugins.media-keys) as the place
// for the program's shortcuts: one entry per action, named "vellumtape: " and the action's
// title, running `<program> --hotkey NAME`. Read and written in-process through GSettings:
// reading asks the settings store's own memory, writing hands the change to the store's
// service without waiting for it, so neither holds up the caller; a key is written only
// when what is stored differs. Entries of other programs and the user's own are left as
// they are, and so is a binding the user gave to one of the program's entries there: it
// is read back as the program's shortcut (see `bindings`), never written over.
class GnomeCustomShortcuts : public DesktopShortcutRoute {
public:
    // None outside GNOME, or where GNOME's shortcut settings are missing (their schemas
    // are not installed, or no settings store keeps what is written).
    static std::shared_ptr<GnomeCustomShortcuts> detect(const QString& program);
    // Over a settings store of its own (its schemas, its backend); none when the schemas
    // are not among them.
    static std::shared_ptr<GnomeCustomShortcuts> open(const QString& program, _GSettingsSchemaSource* schemas,
                                                      _GSettingsBackend* backend);
    ~GnomeCustomShortcuts() override;

    // Whether the program's entries are in GNOME's list (read each time: the user may
    // have taken them out in GNOME's settings).
    bool isOn() const override;
    bool turnOn(const QList<Entry>& entries) override;
    QHash<QString, std::optional<Shortcut>> bindings() const override;
    void update(const QList<Entry>& entries) override;
    void turnOff() override;

    // The paths in GNOME's list of custom shortcuts.
    QStringList listedPaths() const;

private:
    struct Store;
    GnomeCustomShortcuts(QString program, std::unique_ptr<Store> store);
    bool writeEntry(const Entry& entry, bool keepUnknownBinding) const;

    QString program_;
    std::unique_ptr<Store> store_;
};

} // namespace vt
