#include "Vellumtape/StatusItem/StatusItemController.h"

#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Support/AppTermination.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/StatusItem/DragHudText.h"
#include "Vellumtape/Shortcuts/DesktopHotKeys.h"
#include "Platform/StatusItem/OverlayWindow.h"
#include "Platform/StatusItem/PointerCatcher.h"
#include "Platform/StatusItem/StatusItem.h"
#include "Platform/StatusItem/SymbolIcon.h"
#include "Platform/StatusItem/X11Desktop.h"
#include "Vellumtape/Update/ManualInstallView.h"
#include "Vellumtape/Update/ManualInstallWindowController.h"
#include "VellumtapeCore/Update/UpdateCoordinator.h"
#include "Vellumtape/Widgets/RoleColor.h"
#include "Vellumtape/Widgets/WindowSupport.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace vt {

StatusItemController::StatusItemController(RecordingControl& coordinator, AppState& state, QObject* parent)
    : QObject(parent), coordinator_(coordinator), state_(state), statusItem_(new StatusItem(this)),
      hud_(std::make_unique<DragHudWindow>()), tether_(std::make_unique<TetherWindow>()),
      catcher_(std::make_unique<PointerCatcher>()), levelWait_(new QTimer(this)) {
    levelWait_->setSingleShot(true);
    levelWait_->setTimerType(Qt::PreciseTimer); // never before the interval is over
    connect(levelWait_, &QTimer::timeout, this, &StatusItemController::showLevel);
    tether_->setGripImage(SymbolIcon::image(QStringLiteral("waveform.circle"), Qt::white, 26));

    // The drag gesture on the item; where the host reports only clicks, a click starts the
    // rewind instead, and the menu comes with a right click.
    connect(&gesture_, &DragGesture::clicked, this, [this] {
        if (statusItem_->passesPointer()) showMenu();
        else beginClickRewind();
    });
    connect(&gesture_, &DragGesture::menuClicked, this, &StatusItemController::showMenu);
    connect(&gesture_, &DragGesture::pressBegan, this, [this] {
        const QRect icon = feedbackIcon();
        if (!icon.isEmpty() && X11Desktop::compositorRunning())
            tether_->showFrom(icon, QCursor::pos(), gesture_.isUpwards());
    });
    connect(&gesture_, &DragGesture::dragChanged, this, &StatusItemController::dragChanged);
    connect(&gesture_, &DragGesture::dragEnded, this, &StatusItemController::dragEnded);
    connect(statusItem_, &StatusItem::pressed, this,
            [this](QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
                // From a panel at the bottom the drag runs upwards, by the same distance rule.
                gesture_.press(at.y(), button, mods, statusItem_->isNearBottom());
            });
    connect(statusItem_, &StatusItem::moved, this, [this](QPoint at) { gesture_.move(at.y()); });
    connect(statusItem_, &StatusItem::released, this, [this](QPoint at) { gesture_.release(at.y()); });
    // A notifier panel reports only clicks (the rewind starts with one; a click on the
    // item while it runs takes it back), and shows its own copy of the menu.
    connect(statusItem_, &StatusItem::activated, this, [this] {
        if (gesture_.isClickStarted()) gesture_.cancel();
        else beginClickRewind();
    });
    // The pointer while a rewind begun by a click runs.
    connect(catcher_.get(), &PointerCatcher::moved, this, [this](QPoint at) {
        // The pointer's first report says where it left the panel (the display server may
        // not have told where it was on the panel itself).
        if (gesture_.isClickStarted() && (!clickAnchorSeen_ || !gesture_.isDrag()))
            clickAnchor_.moveLeft(at.x() - clickAnchor_.width() / 2);
        clickAnchorSeen_ = true;
        gesture_.move(at.y());
    });
    connect(catcher_.get(), &PointerCatcher::clicked, this, [this](QPoint at, Qt::MouseButton button) {
        if (button == Qt::LeftButton) gesture_.click(at.y());
        else gesture_.cancel();
    });
    connect(catcher_.get(), &PointerCatcher::cancelled, this, [this] { gesture_.cancel(); });
    connect(statusItem_, &StatusItem::hostChanged, this, &StatusItemController::hostChanged);
    connect(statusItem_, &StatusItem::panelShadeChanged, this, [this] { updateIcon(coordinator_.state()); });
    connect(statusItem_, &StatusItem::menuAboutToShow, this, &StatusItemController::fillMenu);

    connect(&coordinator_, &RecordingControl::stateChanged, this, &StatusItemController::updateIcon);
    connect(&coordinator_, &RecordingControl::micLevelChanged, this,
            [this](float peak) { applyMicLevel(StatusItemRules::levelFromPeak(peak)); });
    connect(&state_, &AppState::accountChanged, this, [this] { updateIcon(coordinator_.state()); });
    connect(&state_, &AppState::manualRecordingChanged, this, [this] { updateIcon(coordinator_.state()); });
    connect(&state_, &AppState::transcribingChanged, this, &StatusItemController::transcribingChanged);
    updateIcon(coordinator_.state());
    tellRewindGesture();
    // A tray that takes the item later tells its place then (a panel at the bottom turns
    // the rewind upwards).
    connect(statusItem_, &StatusItem::placed, this, &StatusItemController::tellRewindGesture);
}

StatusItemController::~StatusItemController() = default;

std::optional<QRect> StatusItemController::iconFrame() const {
    const QRect icon = statusItem_->isVisible() ? statusItem_->iconScreenRect() : QRect();
    return icon.isEmpty() ? std::nullopt : std::optional<QRect>(icon);
}

void StatusItemController::transcribingChanged(bool busy) {
    if (busy) {
        showIcon(StatusIcon::busy, 0);
        showToolTip(SymbolIcon::description(icon_));
    } else {
        updateIcon(coordinator_.state());
    }
}

void StatusItemController::redrawIcon() { updateIcon(coordinator_.state()); }

PanelContrast::Ink StatusItemController::iconInk() const {
    const StatusItem::Panel panel = statusItem_->panel();
    const double opacity = statusItem_->iconOpacity();
    if (!ink_ || ink_->panel != panel.color || ink_->dark != panel.dark || ink_->opacity != opacity)
        ink_ = InkFor{panel.color, panel.dark, opacity, PanelContrast::inkFor(panel.color, panel.dark, opacity)};
    return ink_->ink;
}

void StatusItemController::updateIcon(const RecordingState& state) {
    const StatusIcon icon = StatusItemRules::iconFor({state_.signInRequired(), state_.manualRecording(), state_.recordingMode(), state});
    showIcon(icon, micLevel_);
    // An error says what is wrong where the pointer rests, not only in the menu.
    const QString tip = icon == StatusIcon::error && !state.message.isEmpty()
                            ? SymbolIcon::description(icon_) + QStringLiteral(": ") + state.message
                            : SymbolIcon::description(icon_);
    showToolTip(tip);
}

void StatusItemController::showToolTip(const QString& tip) {
    if (tip == toolTip_) return;
    toolTip_ = tip;
    statusItem_->setToolTip(tip);
}

void StatusItemController::showIcon(StatusIcon icon, float level) {
    const PanelContrast::Ink ink = iconInk();
    const QImage image = StatusIcons::image(icon, level, ink);
    if (image.cacheKey() == icon_.cacheKey() && image.isNull() == icon_.isNull()) return;
    // A notifier panel draws the icon at a size of its own: it gets each size drawn.
    QList<QImage> larger;
    if (statusItem_->host() == StatusItem::Host::notifier)
        for (const int pixels : StatusItem::panelIconSizes())
            if (pixels != image.width()) larger.append(StatusIcons::image(icon, level, ink, pixels));
    setIcon(image, larger);
}

void StatusItemController::setIcon(const QImage& image, const QList<QImage>& larger) {
    icon_ = image;
    iconChangedAt_.start();
    statusItem_->setImage(image, larger);
    // The state may change the menu a notifier panel holds: it is kept current, and
    // rebuilt only when its entries changed (the level changes the icon many times a
    // second; an open panel menu must keep its entries meanwhile).
    if (QMenu* panelMenu = statusItem_->panelMenu(); panelMenu && menuEntries() != panelEntries_) fillMenu(panelMenu);
    emit iconChanged(image);
}

void StatusItemController::applyMicLevel(float level) {
    micLevel_ = StatusItemRules::smoothedLevel(micLevel_, level);
    // The level comes many times a second: the icon changes when the bar's drawn step does,
    // and then at most once in an interval; a step that comes sooner waits for its turn and
    // shows the level of then.
    if (levelWait_->isActive()) return;
    const int interval = levelIconInterval();
    const qint64 since = iconChangedAt_.isValid() ? iconChangedAt_.elapsed() : interval;
    if (since < interval) {
        levelWait_->start(int(interval - since));
        return;
    }
    showLevel();
}

int StatusItemController::levelIconInterval() const {
    return statusItem_->host() == StatusItem::Host::notifier ? notifierLevelIconIntervalMs : levelIconIntervalMs;
}

void StatusItemController::showLevel() {
    if (state_.signInRequired() || state_.transcribing() || state_.manualRecording()) return;
    if (coordinator_.state().kind != RecordingState::Kind::recording) return;
    // The icon follows the state table, so a manual-only mode keeps its own icon.
    updateIcon(coordinator_.state());
}

QList<StatusMenuEntry> StatusItemController::menuEntries() const {
    StatusMenuModel::Inputs in;
    in.signInRequired = state_.signInRequired();
    in.mode = state_.recordingMode();
    in.state = coordinator_.state();
    in.manualRecording = state_.manualRecording();
    in.bufferedSpan = coordinator_.bufferedSpan();
    in.version = Config::versionOrDev();
    in.update = updateMenuState();
    return StatusMenuModel::build(in);
}

namespace {

// The update status as the menu and the dialog take it.
UpdateMenuState menuState(const UpdateStatus& status) {
    UpdateMenuState u;
    using K = UpdateStatus::Kind;
    using M = UpdateMenuState::Kind;
    switch (status.kind) {
    case K::upToDate: u.kind = M::upToDate; break;
    case K::available: u.kind = M::available; break;
    case K::installing: u.kind = M::installing; break;
    case K::unavailable: u.kind = M::unavailable; break;
    case K::idle: u.kind = M::idle; break;
    case K::checking: u.kind = M::checking; break;
    }
    u.text = status.kind == K::available ? status.info.latestTag : status.text;
    u.currentVersion = status.info.currentVersion;
    u.percent = status.percent;
    if (status.kind == K::available) {
        u.problem = status.text;
        u.problemHint = status.hint;
    }
    return u;
}

} // namespace

UpdateMenuState StatusItemController::updateMenuState() const {
    if (!updater_) return {};
    UpdateMenuState u = menuState(updater_->status());
    u.deferredTag = updater_->deferredTag().value_or(QString());
    u.restartWouldLoseWork = updater_->isBusy();
    return u;
}

void StatusItemController::setUpdater(UpdateCoordinator* updater) {
    if (updater_) disconnect(updater_, nullptr, this, nullptr);
    updater_ = updater;
    if (!updater) return;
    connect(updater, &UpdateCoordinator::userInitiatedResult, this, &StatusItemController::presentUpdateStatus);
    // A notifier panel's copy of the menu follows the status.
    connect(updater, &UpdateCoordinator::statusChanged, this, [this] {
        if (QMenu* panelMenu = statusItem_->panelMenu(); panelMenu && menuEntries() != panelEntries_) fillMenu(panelMenu);
    });
}

void StatusItemController::versionItemClicked() {
    if (!updater_) {
        DebugLog::shared().record(QStringLiteral("업데이트 확인 요청 (업데이트 기능 없음)"));
        return;
    }
    const UpdateStatus status = updater_->status();
    if (status.kind == UpdateStatus::Kind::available || status.kind == UpdateStatus::Kind::unavailable) {
        presentUpdateStatus(status);
        return;
    }
    updater_->check(true);
}

namespace {

std::optional<UpdateDialog::Button> runDialogBox(const UpdateDialog& dialog) {
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("vellumtape"));
    box.setIcon(dialog.buttons.contains(UpdateDialog::Button::copyReason) ? QMessageBox::Warning
                                                                         : QMessageBox::Information);
    // Reasons can carry server text: shown as written, never as markup, in a box sized to it.
    box.setTextFormat(Qt::PlainText);
    box.setText(dialog.message);
    setPlainInformativeText(box, dialog.informative);
    QList<QPair<QAbstractButton*, UpdateDialog::Button>> buttons;
    for (const UpdateDialog::Button b : dialog.buttons) {
        const auto role = buttons.isEmpty() ? QMessageBox::AcceptRole
                          : b == UpdateDialog::Button::later || b == UpdateDialog::Button::close
                              ? QMessageBox::RejectRole
                              : QMessageBox::ActionRole;
        buttons.append({box.addButton(UpdateDialog::title(b), role), b});
    }
    box.activateWindow();
    box.exec();
    for (const auto& [button, kind] : buttons)
        if (box.clickedButton() == button) return kind;
    return std::nullopt;
}

} // namespace

void StatusItemController::presentUpdateStatus(const UpdateStatus& status) {
    // The dialog shows the status it was given (a result may be older than the current one).
    UpdateMenuState u = menuState(status);
    u.restartWouldLoseWork = updater_ && updater_->isBusy();
    const UpdateDialog dialog = StatusMenuModel::updateDialog(u, Config::versionOrDev());
    const auto chosen = questions_ ? questions_->runUpdateDialog(dialog) : runDialogBox(dialog);
    if (!chosen) return;
    switch (*chosen) {
    case UpdateDialog::Button::installAndRestart:
        if (updater_) updater_->install(true);
        break;
    case UpdateDialog::Button::copyReason:
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(status.text);
        break;
    case UpdateDialog::Button::manualInstall: presentManualInstallGuide(); break;
    case UpdateDialog::Button::later:
    case UpdateDialog::Button::close: break;
    }
}

void StatusItemController::presentManualInstallGuide() {
    if (manualInstall_) {
        manualInstall_->bringToFront();
        return;
    }
    manualInstall_ = std::make_unique<ManualInstallWindowController>();
    connect(manualInstall_.get(), &ManualInstallWindowController::openReleasesRequested, this,
            [this] { emit openURLRequested(Config::releasesPageSignInURL()); });
    connect(
        manualInstall_.get(), &ManualInstallWindowController::closed, this,
        [this, closing = QPointer<ManualInstallWindowController>(manualInstall_.get())] {
            if (closing && manualInstall_.get() == closing) manualInstall_.reset();
        },
        Qt::QueuedConnection);
    manualInstall_->show();
}

namespace {

// The shortcuts the menu shows work while it is open: a popup keeps the keyboard, and
// its actions' shortcuts are not looked up there.
class MenuShortcuts : public QObject {
public:
    explicit MenuShortcuts(QMenu* menu) : QObject(menu), menu_(menu) { menu->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier)) return false;
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : menu_->actions()) {
            if (action->shortcut().isEmpty() || action->shortcut() != pressed) continue;
            if (!action->isEnabled()) return true;
            // Closed first: what the action opens (or the end of the program) comes after.
            menu_->close();
            action->trigger();
            return true;
        }
        return false;
    }

private:
    QMenu* menu_;
};

} // namespace

namespace {

// What an item of the menu does, kept on its action so that a later filling can tell
// whether the menu still has the same items in the same places.
constexpr const char* kindProperty = "vtMenuAction";
constexpr const char* warningProperty = "vtMenuWarning";
constexpr const char* toolTipProperty = "vtMenuToolTip";
constexpr const char* followsPaletteProperty = "vtMenuFollowsPalette";

// Fills a menu again when the application's palette changes (the desktop's scheme switched
// while the program runs), so that its images are drawn in the new colours while it stays
// open. The application is watched, not the menu: a menu a panel draws for us is never
// shown here, and Qt hands a palette change only to the windows it shows.
class MenuPaletteFollower : public QObject {
public:
    MenuPaletteFollower(QMenu* menu, std::function<void(QMenu*)> refill)
        : QObject(menu), menu_(menu), refill_(std::move(refill)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) refill_(menu_);
        return false;
    }

private:
    QMenu* menu_;
    std::function<void(QMenu*)> refill_;
};

bool sameItems(const QList<QAction*>& actions, const QList<StatusMenuEntry>& entries) {
    if (actions.size() != entries.size()) return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (actions[i]->isSeparator() != entries[i].separator) return false;
        if (!entries[i].separator && actions[i]->property(kindProperty) != QVariant(int(entries[i].action))) return false;
    }
    return true;
}

} // namespace

void StatusItemController::fillMenu(QMenu* menu) {
    // The palette the menu is drawn with: a menu a panel draws was never shown here and keeps
    // the palette of its making, the application's is the desktop's of now.
    const QColor symbolColor = QApplication::palette(menu).text().color();
    if (!menu->property(followsPaletteProperty).toBool()) {
        menu->setProperty(followsPaletteProperty, true);
        const LifetimeGuard alive(this);
        new MenuPaletteFollower(menu, [this, alive](QMenu* changed) {
            if (alive) fillMenu(changed);
        });
    }
    const QList<StatusMenuEntry> entries = menuEntries();
    if (menu == statusItem_->panelMenu()) panelEntries_ = entries;
    // A menu that has these items already keeps them, and only what changed on them is
    // set (the buffered span in a title changes every second): a panel that draws the menu
    // itself is told of the changed properties alone, and its open menu keeps its items,
    // their ids and its place under the pointer. Other items are built afresh.
    const bool keep = sameItems(menu->actions(), entries);
    const bool changed = !keep && !menu->actions().isEmpty();
    if (!keep) menu->clear();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const StatusMenuEntry& e = entries[i];
        if (e.separator) {
            if (!keep) menu->addSeparator();
            continue;
        }
        QString text = e.title;
        if (!e.hotKeyName.isEmpty() && hotKeys_)
            if (const QString keys = DesktopHotKeys::menuText(*hotKeys_, e.hotKeyName); !keys.isEmpty())
                text = e.title + u'\t' + keys;
        const QString toolTip = e.toolTip.isEmpty() ? QString() : plainToolTip(e.toolTip);
        const QKeySequence shortcut =
            e.keyEquivalent.isEmpty() ? QKeySequence() : QKeySequence(QStringLiteral("Ctrl+") + e.keyEquivalent.toUpper());
        QAction* action = keep ? menu->actions().at(i) : nullptr;
        if (!action) {
            action = menu->addAction(text);
            action->setProperty(kindProperty, int(e.action));
            action->setShortcutVisibleInContextMenu(true);
            const auto kind = e.action;
            // Queued: the menu closes (and a panel's copy is answered) before the action runs.
            connect(action, &QAction::triggered, this, [this, kind] { perform(kind); }, Qt::QueuedConnection);
        }
        if (action->text() != text) action->setText(text);
        // A line that only tells (no action: "⚠️ 로그인해야 녹음이 시작됩니다", a recorder's error)
        // stays enabled in a menu a panel draws: the panel draws a disabled item in its own
        // faint grey (2.4–3:1 on Plasma), and the line must be read. A click on it does nothing.
        // Our own menu draws disabled text readably (RoleColor::withReadableDisabled).
        const bool enabled =
            e.enabled || (e.action == StatusMenuEntry::Action::none && menu == statusItem_->panelMenu());
        if (action->isEnabled() != enabled) action->setEnabled(enabled);
        // An action without a tool tip of its own answers with its text.
        if (action->property(toolTipProperty).toString() != toolTip) {
            action->setProperty(toolTipProperty, toolTip);
            action->setToolTip(toolTip);
        }
        // The warning is drawn in the menu's text colour, and drawn again when that colour
        // changes: a panel that draws the menu itself shows the image as it is given, on
        // the scheme's menu ground (a dark one on Breeze Dark).
        const QString warning = e.warningImage ? symbolColor.name(QColor::HexArgb) : QString();
        if (!action->property(warningProperty).isValid() || action->property(warningProperty).toString() != warning) {
            action->setProperty(warningProperty, warning);
            action->setIcon(e.warningImage ? QIcon(QPixmap::fromImage(SymbolIcon::image(
                                                 QStringLiteral("exclamationmark.triangle.fill"), symbolColor, 16)))
                                           : QIcon());
        }
        if (action->shortcut() != shortcut) action->setShortcut(shortcut);
    }
    // Plasma's reader of the menu takes the first change of the items it hears after it
    // first read the menu for the answer to that read, and lets it go by: the panel kept
    // showing the items of before (signed in, after a sign-out). Other items are therefore
    // told once more a moment later, by building them again (not the first filling, which
    // no panel has read yet).
    if (changed && !retellingPanelMenu_ && menu == statusItem_->panelMenu()) {
        QTimer::singleShot(panelMenuRetellMs, this, [this, panel = QPointer<QMenu>(menu)] {
            if (!panel || panel != statusItem_->panelMenu()) return;
            retellingPanelMenu_ = true;
            panel->clear();
            fillMenu(panel);
            retellingPanelMenu_ = false;
        });
    }
}

void StatusItemController::showMenu() {
    if (menu_) menu_->deleteLater();
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    // Its disabled first line says why nothing records (not signed in): it is read.
    menu->setPalette(RoleColor::withReadableDisabled(menu->palette()));
    fillMenu(menu);
    new MenuShortcuts(menu);
    connect(menu, &QMenu::aboutToShow, this, [this] { menuTracking_ = true; });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        menuTracking_ = false;
        // Dropped after it closed, so nothing stays attached to the item.
        QTimer::singleShot(0, menu, [menu] { menu->deleteLater(); });
    });
    connect(menu, &QMenu::aboutToShow, this, [this] { emit menuTrackingChanged(true); });
    connect(menu, &QMenu::aboutToHide, this, [this] { emit menuTrackingChanged(false); });
    menu_ = menu;
    statusItem_->popupMenu(menu);
}

void StatusItemController::perform(StatusMenuEntry::Action action) {
    using A = StatusMenuEntry::Action;
    switch (action) {
    case A::none: break;
    case A::signIn:
        emit signInRequested();
        break;
    case A::togglePause: togglePause(); break;
    case A::manualRecord:
        emit manualRecordRequested();
        break;
    case A::selectRange: selectRange(); break;
    case A::uploadFile:
        emit uploadFileRequested();
        break;
    case A::versionItem: versionItemClicked(); break;
    case A::showSettings: showSettings(); break;
    case A::quit: AppTermination::terminate(); break;
    }
}

void StatusItemController::showSettings() { emit settingsRequested(); }

void StatusItemController::selectRange() {
    // During the tutorial's practice the menu's range entry counts as the rewind from the
    // item: a panel may give the item nothing but its menu.
    if (practiceStage_) {
        if (*practiceStage_ != PracticeStage::placingIcon)
            emit practiceDragged(std::max(std::min(coordinator_.bufferedSpan(), 300.0), 10.0));
        return;
    }
    const double seconds = std::min(coordinator_.bufferedSpan(), 300.0);
    if (seconds > 0) emit captureRequested(seconds);
}

void StatusItemController::togglePause() {
    if (coordinator_.state().kind == RecordingState::Kind::recording) {
        coordinator_.setUserPaused(true);
        coordinator_.pause();
    } else {
        coordinator_.setUserPaused(false);
        coordinator_.resume();
    }
}

StatusItemRules::Clamped StatusItemController::clampedSeconds(double dy) const {
    return StatusItemRules::clampedSeconds(dy, coordinator_.bufferedSpan());
}

RewindGesture StatusItemController::rewindGesture() const {
    return statusItem_->passesPointer() ? RewindGesture::drag : RewindGesture::click;
}

bool StatusItemController::rewindsUpwards() const {
    if (statusItem_->isVisible() && !statusItem_->iconScreenRect().isEmpty()) return statusItem_->isNearBottom();
    // Hidden: where it was last shown (a panel that keeps no room from the windows tells
    // nothing of its edge). Not shown yet: by the panel the item goes to, as the click
    // rewind does.
    if (!statusItem_->isVisible())
        if (const std::optional<bool> bottom = statusItem_->wasNearBottom()) return *bottom;
    if (statusItem_->host() == StatusItem::Host::standalone) return false;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect area = screen->geometry(), free = screen->availableGeometry();
    return free.bottom() < area.bottom() && free.top() <= area.top();
}

void StatusItemController::hostChanged() {
    if (gesture_.isClickStarted()) gesture_.cancel();
    tellRewindGesture();
    // The new panel may be of another shade, and take other sizes.
    icon_ = QImage();
    updateIcon(coordinator_.state());
}

void StatusItemController::tellRewindGesture() { state_.setRewindGesture(rewindGesture(), rewindsUpwards()); }

QRect StatusItemController::feedbackIcon() const {
    return gesture_.isClickStarted() ? clickAnchor_ : statusItem_->iconScreenRect();
}

void StatusItemController::beginClickRewind() {
    // As a drag, nothing while a range selection window is open.
    if (gesture_.isTracking() || state_.prepareOpen()) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // A panel that reports only clicks keeps the icon's place to itself (GNOME Shell draws
    // the docked window elsewhere than the window stands): the feedback stands under the
    // strip of the panel where the pointer leaves it (the panel is what the desktop
    // leaves out of the windows' area), following the pointer along the panel until the
    // rewind is under way.
    const QRect free = screen->availableGeometry();
    const bool bottom = statusItem_->isNearBottom() || (free.bottom() < area.bottom() && free.top() <= area.top());
    const int top = bottom ? std::min(free.bottom() + 1, area.bottom() + 1 - StatusItem::itemSize) : area.top();
    const int height = bottom ? area.bottom() + 1 - top : std::max(free.top() - area.top(), StatusItem::itemSize);
    const QRect item = statusItem_->iconScreenRect();
    // The pointer where it is on the panel; one away from it is where the display server last
    // saw it (XWayland, which hears of the pointer only over its own windows, not over the
    // shell's bar): the item's own place then.
    const QPoint pointer = QCursor::pos();
    const QRect strip(area.left(), top - StatusItem::itemSize, area.width(), height + 2 * StatusItem::itemSize);
    const int x = strip.contains(pointer) ? pointer.x() : !item.isEmpty() ? item.center().x() : area.right() - StatusItem::itemSize;
    const QRect icon(x - StatusItem::itemSize / 2, top, StatusItem::itemSize, height);
    clickAnchor_ = icon;
    clickAnchorSeen_ = false;
    const bool upwards = icon.center().y() > area.center().y();
    if (!gesture_.beginFromClick(icon.center().y(), upwards)) return;
    catcher_->start(screen);
    dragChanged(0);
}

void StatusItemController::dragChanged(double dy) {
    if (state_.prepareOpen()) return;
    const QRect icon = feedbackIcon();
    if (icon.isEmpty()) return;
    const bool upwards = gesture_.isUpwards();
    const bool clickStarted = gesture_.isClickStarted();
    // Until the pointer reports itself after a click, it is at the item it clicked (the
    // display server may still tell where it last saw it, far from the panel).
    const QPoint pointer = clickStarted && !clickAnchorSeen_ ? QPoint(icon.center().x(), upwards ? icon.top() : icon.bottom())
                                                             : QCursor::pos();
    if (X11Desktop::compositorRunning()) tether_->showFrom(icon, pointer, upwards);
    if (dy <= StatusItemRules::dragThreshold && !clickStarted) {
        hud_->hide();
        return;
    }
    const DragHudText text =
        dy <= StatusItemRules::dragThreshold
            ? DragHudText{upwards ? QStringLiteral("위로 올려 범위를 고르세요") : QStringLiteral("아래로 내려 범위를 고르세요"),
                          QStringLiteral("멀리 갈수록 더 이전부터 · Esc 취소")}
            : DragHudText::forDrag({dy, coordinator_.bufferedSpan(), practiceStage_, state_.signInRequired(), state_.recordingMode(),
                                    clickStarted ? RewindGesture::click : RewindGesture::drag});
    hud_->setTexts(text.title, text.subtitle);
    // Away from the panel, where the pointer goes: never over the panel itself.
    if (upwards)
        hud_->showAbove(icon);
    else
        hud_->showBelow(icon);
}

void StatusItemController::dragEnded(double dy) {
    hud_->hide();
    tether_->hide();
    catcher_->stop();
    if (state_.prepareOpen()) {
        if (dy > StatusItemRules::dragThreshold)
            DebugLog::shared().record(QStringLiteral("드래그 무시: 전사 준비 창 열림 판정 (dy=%1)").arg(qint64(dy)));
        return;
    }
    if (dy <= StatusItemRules::dragThreshold) return;
    const double value = clampedSeconds(dy).value;
    if (practiceStage_) {
        if (*practiceStage_ == PracticeStage::placingIcon) return;
        emit practiceDragged(std::max(value, 10.0));
        return;
    }
    if (state_.signInRequired() || state_.recordingMode() == RecordingMode::manualOnly || value <= 0) return;
    emit captureRequested(value);
}

} // namespace vt
