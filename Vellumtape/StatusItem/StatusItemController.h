#pragma once

#include "VellumtapeCore/Config/RewindGesture.h"
#include "VellumtapeCore/StatusItem/DragGesture.h"
#include "VellumtapeCore/StatusItem/IconFrameSource.h"
#include "VellumtapeCore/StatusItem/RecordingControl.h"
#include "Vellumtape/StatusItem/StatusIcons.h"
#include "VellumtapeCore/StatusItem/StatusMenuModel.h"
#include "VellumtapeCore/Session/SampleCoach.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <QMenu>

class QTimer;

namespace vt {

class AppState;
class DragHudWindow;
class GlobalHotKeys;
class ManualInstallWindowController;
class PointerCatcher;
class StatusItem;
class TetherWindow;

// Owns the program's status item: the icon for the recording state and the microphone
// level, the menu built afresh at every opening (a notifier panel's copy kept current in
// place), and the drag downwards that rewinds.
// Actions that need another controller go to the owner through the signals; what the rest
// of the program is doing (the account, the mode, an open range window) it reads from the
// program's state, and it writes there the rewind gesture of the host it is on.
class StatusItemController : public QObject, public IconFrameSource {
    Q_OBJECT
public:
    // What the item asks its owner: the update dialog's answer (tests answer it themselves).
    class Questions {
    public:
        virtual ~Questions() = default;
        // Shows the dialog and answers the button chosen (nullopt for the single default button).
        virtual std::optional<UpdateDialog::Button> runUpdateDialog(const UpdateDialog& dialog) = 0;
    };

    StatusItemController(RecordingControl& coordinator, AppState& state, QObject* parent = nullptr);
    ~StatusItemController() override;

    // The global hot keys, whose shortcuts the menu's items show beside them (none: none shown).
    void setHotKeys(const GlobalHotKeys* hotKeys) { hotKeys_ = hotKeys; }

    // The self-update whose state the version item shows; its user-initiated results come
    // back to the update dialog.
    void setUpdater(UpdateCoordinator* updater);
    UpdateCoordinator* updater() const { return updater_; }
    // The version item: the dialog for an available or unavailable update, otherwise a check.
    void versionItemClicked();
    void presentUpdateStatus(const UpdateStatus& status);
    void presentManualInstallGuide();
    ManualInstallWindowController* manualInstall() const { return manualInstall_.get(); }
    // The update state as the menu shows it.
    UpdateMenuState updateMenuState() const;
    // Who answers the update dialog; `questions` outlives this item; none: a modal box.
    void setQuestions(Questions* questions) { questions_ = questions; }

    void setPracticeStage(std::optional<PracticeStage> stage) { practiceStage_ = stage; }
    std::optional<PracticeStage> practiceStage() const { return practiceStage_; }
    float micLevel() const { return micLevel_; }
    // The level icon changes at most once in this time (a panel redraws it each time, and a
    // notifier panel is sent it at every size).
    static constexpr int levelIconIntervalMs = 100;
    // On a notifier panel at most once in this time: the panel fetches each change over the
    // bus and cross-fades to it (Plasma draws its whole panel some fourteen times for one
    // change, whatever the icon holds), so a level that moved twice a second kept a tenth
    // of a core busy there.
    static constexpr int notifierLevelIconIntervalMs = 3000;
    // A change of the items of a notifier panel's menu is told again after this time (see
    // fillMenu).
    static constexpr int panelMenuRetellMs = 300;
    // The interval that holds on the item's host now.
    int levelIconInterval() const;
    bool menuTracking() const { return menuTracking_; }

    StatusItem& statusItem() const { return *statusItem_; }
    // The icon's place on screen while the item shows; none while it is hidden or unplaced.
    std::optional<QRect> iconFrame() const override;
    // The image the item shows now.
    QImage currentIcon() const { return icon_; }
    // The ink the icons take on the panel the item sits on now.
    PanelContrast::Ink iconInk() const;
    // Draws the icon for the state of now (a new recording mode: the icon follows).
    void redrawIcon();

    void showSettings();
    // Opens the menu under the icon.
    void showMenu();
    // Fills a menu with the entries of now (the popup's, or the copy a notifier panel shows);
    // a menu that has the same items keeps them and gets only what changed on them.
    void fillMenu(QMenu* menu);
    QMenu* openMenu() const { return menu_; }
    // The entries the menu would have now.
    QList<StatusMenuEntry> menuEntries() const;

    // The rewind gesture that works on the item's host now, and whether it runs upwards
    // (from a panel at the bottom).
    RewindGesture rewindGesture() const;
    bool rewindsUpwards() const;
    // A click on an item whose host reports only clicks: the rewind starts at the item and
    // follows the pointer away from the panel until the next click (Escape cancels it).
    void beginClickRewind();
    bool clickRewindRunning() const { return gesture_.isClickStarted(); }
    PointerCatcher* pointerCatcher() const { return catcher_.get(); }

    // The drag handling, reached from the gesture (public for the tests).
    void dragChanged(double dy);
    void dragEnded(double dy);
    StatusItemRules::Clamped clampedSeconds(double dy) const;
    DragHudWindow* hud() const { return hud_.get(); }

    void selectRange();
    void togglePause();


signals:
    // A rewind or the menu's range entry asked for the last seconds of the buffer.
    void captureRequested(double seconds);
    void signInRequested();
    void uploadFileRequested();
    void manualRecordRequested();
    // A rewind during the tutorial's practice (the seconds it chose, at least ten).
    void practiceDragged(double seconds);
    void iconChanged(const QImage& icon);
    // The menu's settings entry: the settings window's owner opens it.
    void settingsRequested();
    // The menu opened (true) or closed: the global hot keys rest meanwhile.
    void menuTrackingChanged(bool open);
    // A page to open in the browser (the release server's, from the manual-install guide).
    void openURLRequested(const QUrl& url);

private:
    void updateIcon(const RecordingState& state);
    void showIcon(StatusIcon icon, float level);
    void setIcon(const QImage& image, const QList<QImage>& larger);
    void showToolTip(const QString& tip);
    void applyMicLevel(float level);
    // The icon for the level of now, unless the level bar is not what the item shows.
    void showLevel();
    void perform(StatusMenuEntry::Action action);
    void transcribingChanged(bool busy);
    // The icon's rectangle the feedback stands by: the item's, or for a rewind begun by a
    // click on a panel that keeps the item's place to itself, the strip of the panel above
    // where the pointer clicked.
    QRect feedbackIcon() const;
    void hostChanged();
    // The rewind gesture and its way on the host of now, into the program's state.
    void tellRewindGesture();

    RecordingControl& coordinator_;
    AppState& state_;
    const GlobalHotKeys* hotKeys_ = nullptr;
    Questions* questions_ = nullptr;
    QPointer<UpdateCoordinator> updater_;
    std::unique_ptr<ManualInstallWindowController> manualInstall_;
    StatusItem* statusItem_;
    std::unique_ptr<DragHudWindow> hud_;
    std::unique_ptr<TetherWindow> tether_;
    std::unique_ptr<PointerCatcher> catcher_;
    QRect clickAnchor_;
    bool clickAnchorSeen_ = false; // the pointer reported itself since the rewind began
    DragGesture gesture_;
    QPointer<QMenu> menu_;
    QList<StatusMenuEntry> panelEntries_; // what a notifier panel's menu holds now
    bool retellingPanelMenu_ = false;     // the panel's menu is being built again to tell its change once more
    QImage icon_;
    QString toolTip_;
    std::optional<PracticeStage> practiceStage_;
    float micLevel_ = 0;
    QElapsedTimer iconChangedAt_;
    // The last ink worked out and what it was worked out for: the level redraws the icon
    // many times a second on a panel that seldom changes.
    struct InkFor {
        QColor panel;
        bool dark = false;
        double opacity = 1;
        PanelContrast::Ink ink;
    };
    mutable std::optional<InkFor> ink_;
    QTimer* levelWait_; // a level that came too soon after the last change waits its turn
    bool menuTracking_ = false;
};

} // namespace vt
