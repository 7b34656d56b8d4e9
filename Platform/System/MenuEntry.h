#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// The program's menu entry and icons where the desktops look, however it was installed.
// An install into a folder of its own (/opt/vellumtape) has them only in that folder's
// share/, which no desktop reads, and its entry starts "vellumtape" from the PATH. So the
// program, started from such a folder, keeps a copy of the folder's entry in the user's
// data folder ($XDG_DATA_HOME/applications) that runs the installed program by its
// absolute path (Exec and TryExec), with the folder's icons beside it in the user's
// hicolor theme, and brings them up to date at every start: after an update (new entry
// or icons) or a move of the folder (a new path). Only a copy the program wrote itself
// (it names the entry it was copied from) or the trial's entry is ever replaced; an
// entry the user or a package put there is left as it is. Where the desktops already
// read the install's own share/ (a package in /usr, an install into ~/.local), no copy
// is kept and an earlier copy of ours is removed, so it does not hide the install's.
// An autostart entry the program wrote is pointed at the same absolute path.
struct MenuEntry {
    static constexpr const char* fileName = "vellumtape.desktop";
    // The key that marks a copy as ours; its value is the entry it was copied from.
    static constexpr const char* copiedFromKey = "X-Vellumtape-Copied-From";

    struct Places {
        QString executable;        // the running program, absolute
        QString userData;          // $XDG_DATA_HOME
        QStringList systemData;    // $XDG_DATA_DIRS
        QString autostartEntry;    // the launch-at-login entry's path
    };
    // The running program's places, from its own path and the environment.
    static Places current();

    // The installed folder of `executable` (<folder>/bin/vellumtape with the entry at
    // <folder>/share/applications): nothing for a build tree or a lone binary.
    static std::optional<QString> installedFolder(const QString& executable);
    // `entry` (an install's desktop entry) made to start `executable`: Exec's program and
    // TryExec are its absolute path, the copy names `source`, and Icon is `icon` when one is
    // given (an absolute path: a desktop whose icon theme was read before the user's icon
    // folder existed finds the icon by its path all the same).
    static QByteArray copyFor(const QByteArray& entry, const QString& executable, const QString& source,
                              const QString& icon = {});

    // Brings the user's copies up to date for `places`. Throws vt::Error when a file cannot
    // be written or removed; returns what it changed, for the log (empty: nothing to do).
    static QStringList refresh(const Places& places);
    // refresh() for the running program on a thread of its own; failures are only logged.
    static void refreshInBackground();
};

} // namespace vt
