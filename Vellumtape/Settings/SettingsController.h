#pragma once

#include "VellumtapeCore/Config/RecordingMode.h"
#include "VellumtapeCore/Settings/SettingsModel.h"
#include "Vellumtape/Settings/SettingsQuestions.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vt {

class AppState;
class Preferences;
class ArchiveRelocation;
class ArchiveSettings;
class ArchiveStore;
class GlobalHotKeys;
class RingBufferStore;
class SettingsWindowController;

// The status item's settings window and the actions behind it: opening it (at most one),
// filling its model, and performing what the form asks for, the archive operations among
// them (usage figures, retention, a new archive folder with the move, emptying, the buffer
// folder). Work started from the window runs to its end after the window closes; its
// later results go to whatever window is open then. What it asks of the rest of the program
// goes out through the signals; the account and the update it reads from the program's
// state, and the recording mode it writes there. Main thread.
class SettingsController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* autoInstallKey = "update.autoInstall";

    // The recording engine's stores the controller works on.
    struct Engine {
        ArchiveSettings* archiveSettings = nullptr;
        std::shared_ptr<RingBufferStore> buffer;
    };

    // The questions the controller and its window ask the user (tests answer them). Asked
    // synchronously, over the settings window when it is open; the window's own (the mode
    // cards', the shortcuts') have the modal defaults.
    class Dialogs : public SettingsQuestions {
    public:
        // The folder picker: the new archive root, or none when the user cancels.
        virtual std::optional<QString> chooseArchiveRoot(const std::optional<QString>& current, QWidget* parent) = 0;
        virtual bool confirmMove(QWidget* parent) = 0;  // "옮기기"
        virtual bool confirmEmpty(QWidget* parent) = 0; // "지우기"
    };

    // `prefs`: where the settings are kept.
    SettingsController(Engine engine, AppState& state, ArchiveRelocation& relocation, GlobalHotKeys& hotKeys,
                       Preferences& prefs, QObject* parent = nullptr);
    ~SettingsController() override;

    // Opens the window or brings it to the front.
    void showSettings();
    void closeSettings();
    // The open window shows the account of now.
    void showAccount();
    // The one way the recording mode is chosen, wherever it was chosen (this window, the
    // onboarding, the tutorial): stored in the program's state (whose change the program
    // applies), and an open window shows it. Choosing the mode already stored does nothing.
    void changeRecordingMode(RecordingMode mode);

    void refreshArchiveUsage();
    void setRetentionDays(int days);
    void changeArchiveLocation();
    void emptyArchive();
    void openStorageDirectory();

    SettingsModel* model() const;
    SettingsWindowController* window() const;

    // Who answers the questions; `dialogs` outlives this controller; none: the desktop's
    // folder picker and modal questions.
    void setDialogs(Dialogs* dialogs) { dialogs_ = dialogs; }

signals:
    // A usage refresh wrote its figures (tests wait on it).
    void usageRefreshed();
    // An emptying ended.
    void archiveEmptied();

    // The retention changed: prune and archive now.
    void rotateRequested();
    void signOutRequested();
    void onboardingRequested();
    // The window opened or closed.
    void settingsWindowChanged();
    // The automatic installation was switched on while a release waits.
    void installUpdateRequested();
    // The post-processing sheet, over `parent`.
    void addonsRequested(QWidget* parent);
    // The buffer's folder is to open in the desktop's file manager.
    void folderOpenRequested(const QString& folder);

private:
    void relocationProgress(int done, int total);
    void relocationFinished(const std::optional<QString>& error);
    QCoro::Task<void> measureArchive(std::shared_ptr<ArchiveStore> store, std::shared_ptr<RingBufferStore> buffer);
    QCoro::Task<void> removeArchive(std::shared_ptr<ArchiveStore> store);
    QWidget* dialogParent() const;
    // What the window shows of the stored settings, as stored now.
    SettingsModel::Values stored() const;
    Dialogs& dialogs() const;

    Engine engine_;
    AppState& state_;
    ArchiveRelocation& relocation_;
    GlobalHotKeys& hotKeys_;
    Preferences& prefs_;
    Dialogs* dialogs_ = nullptr;
    QPointer<SettingsModel> model_;
    QPointer<SettingsWindowController> window_;
};

} // namespace vt
