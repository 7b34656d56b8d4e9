#pragma once

#include "Config/RecordingMode.h"
#include "Settings/SettingsModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vt {

class Preferences;

class ArchiveRelocation;
class ArchiveSettings;
class GlobalHotKeys;
class RingBufferStore;
class SettingsWindowController;

// The status item's settings window and the actions behind it: opening it (at most one),
// filling its model, and performing what the form asks for, the archive operations among
// them (usage figures, retention, a new archive folder with the move, emptying, the buffer
// folder). Work started from the window runs to its end after the window closes; its
// later results go to whatever window is open then. Main thread.
class SettingsController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* autoInstallKey = "update.autoInstall";

    // What the controller needs of the recording engine.
    struct Engine {
        ArchiveSettings* archiveSettings = nullptr;
        std::shared_ptr<RingBufferStore> buffer;
        std::function<void()> applyMode; // the coordinator follows the stored mode
        std::function<void()> rotate;    // prune and archive now
    };
    // What it needs of the status item and the delegate.
    struct Host {
        std::function<bool()> isSignInRequired;
        std::function<std::optional<QString>()> accountEmail;
        std::function<void()> refreshIcon;
        std::function<void(RecordingMode)> onRecordingModeChanged;
        std::function<void()> onSignOut;
        std::function<void()> onShowOnboarding;
        std::function<void()> onSettingsWindowChanged;
        // The status menu's one-line update status (empty while no update check exists).
        std::function<QString()> updateStatusLine;
        // A release waits to be installed, and its installation.
        std::function<bool()> isUpdateAvailable;
        std::function<void()> installUpdate;
        std::function<void(QWidget* parent)> showAddons;
    };

    // `prefs`: where the settings are kept.
    SettingsController(Engine engine, Host host, ArchiveRelocation& relocation, GlobalHotKeys& hotKeys, Preferences& prefs,
                       QObject* parent = nullptr);
    ~SettingsController() override;

    // Opens the window or brings it to the front.
    void showSettings();
    void closeSettings();
    // The account changed: the open window shows it.
    void accountChanged();
    // The one way the recording mode changes, wherever it was chosen (this window, the
    // onboarding, the tutorial): stored, applied to the recorder, the icon redrawn, the
    // presentation switched, in that order, and an open window shows it. Choosing the mode
    // already stored does nothing.
    void changeRecordingMode(RecordingMode mode);

    void refreshArchiveUsage();
    void setRetentionDays(int days);
    void changeArchiveLocation();
    void emptyArchive();
    void openStorageDirectory();

    SettingsModel* model() const;
    SettingsWindowController* window() const;

    // The dialogs, replaceable in tests.
    std::function<void(const std::optional<QString>& current, const std::function<void(const QString&)>& chosen)>
        chooseArchiveRoot;
    std::function<bool()> confirmMove;  // "옮기기"
    std::function<bool()> confirmEmpty; // "지우기"
    std::function<void(const QString& folder)> openFolder;

signals:
    // A usage refresh wrote its figures (tests wait on it).
    void usageRefreshed();
    // An emptying ended.
    void archiveEmptied();

private:
    void relocationProgress(int done, int total);
    void relocationFinished(const std::optional<QString>& error);
    QWidget* dialogParent() const;
    // What the window shows of the stored settings, as stored now.
    SettingsModel::Values stored() const;

    Engine engine_;
    Host host_;
    ArchiveRelocation& relocation_;
    GlobalHotKeys& hotKeys_;
    Preferences& prefs_;
    QPointer<SettingsModel> model_;
    QPointer<SettingsWindowController> window_;
};

} // namespace vt
