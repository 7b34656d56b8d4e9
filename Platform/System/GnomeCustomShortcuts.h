#pragma once

#include "Shortcuts/DesktopShortcutRoute.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vt {

// GNOME's custom keyboard shortcuts (Settings → Keyboard → Custom Shortcuts, kept by
// gnome-settings-daemon under org.gnome.settings-daemon.plugins.media-keys) as the place
// for the program's shortcuts: one entry per action, named "vellumtape: " and the action's
// title, running `<program> --hotkey NAME`. Read and written through `gsettings`; entries
// of other programs and the user's own are left as they are.
class GnomeCustomShortcuts : public DesktopShortcutRoute {
public:
    // None outside GNOME, or where its shortcut settings cannot be read.
    static std::shared_ptr<GnomeCustomShortcuts> detect(const QString& program);
    GnomeCustomShortcuts(QString program, QString gsettings);

    bool isOn() const override { return on_; }
    bool turnOn(const QList<Entry>& entries) override;
    void update(const QList<Entry>& entries) override;
    void turnOff() override;

    // The paths in GNOME's list of custom shortcuts; none when it cannot be read.
    std::optional<QStringList> listedPaths() const;

private:
    bool run(const QStringList& arguments, QString* output = nullptr) const;
    bool writeEntry(const Entry& entry) const;
    bool writeList(const QStringList& paths) const;

    QString program_;
    QString gsettings_;
    bool on_ = false;
};

} // namespace vt
