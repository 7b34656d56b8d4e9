#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/StatusItem/RecordingControl.h"

#include <QList>
#include <QString>

namespace vt {

// One entry of the status menu, as built from the current state.
struct StatusMenuEntry {
    enum class Action { none, signIn, togglePause, manualRecord, selectRange, uploadFile, versionItem, showSettings, quit };
    bool separator = false;
    QString title;
    bool enabled = true;
    Action action = Action::none;
    QString keyEquivalent;   // "q", ","
    QString hotKeyName;      // the global hot key whose shortcut the item shows
    QString toolTip;
    bool warningImage = false;

    static StatusMenuEntry line() { return {true, {}, false, Action::none, {}, {}, {}, false}; }
    bool operator==(const StatusMenuEntry&) const = default;
};

// What the update coordinator reports, as far as the menu shows it.
struct UpdateMenuState {
    enum class Kind { upToDate, available, installing, unavailable, idle, checking };
    Kind kind = Kind::idle;
    QString text; // the tag (upToDate, available, installing) or the reason (unavailable)
    QString deferredTag;
    bool restartWouldLoseWork = false;
    QString currentVersion; // available: the installed version the coordinator compared
    QString problem;        // available: why the last try to install it failed (a full disk, a cut download)
    QString problemHint;    // available with a problem: what to do before trying again
    int percent = -1;       // installing: how much of the download has come, while it comes
};

// The update status dialog of the version item.
struct UpdateDialog {
    enum class Button { installAndRestart, later, copyReason, manualInstall, close };
    QString message;
    QString informative;
    QList<Button> buttons; // empty: the single default button
    static QString title(Button button);
    bool operator==(const UpdateDialog&) const = default;
};

struct StatusMenuModel {
    struct Inputs {
        bool signInRequired = true;
        RecordingMode mode = RecordingMode::always;
        RecordingState state;
        bool manualRecording = false;
        double bufferedSpan = 0;
        QString version; // "dev" for a build without one
        UpdateMenuState update;
    };
    static QList<StatusMenuEntry> build(const Inputs& in);
    static QString actionLabel(const UpdateMenuState& update);
    // The dialog for a status; `version` is the running version ("dev" without one).
    static UpdateDialog updateDialog(const UpdateMenuState& update, const QString& version);
    // The one-line status the settings window's debug-log export carries.
    static QString statusLine(const UpdateMenuState& update);
};

} // namespace vt
