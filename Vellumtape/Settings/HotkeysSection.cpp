/*
 * Fills a settings group with one shortcut recorder per action the current mode offers, plus a
 * reset button, notes and a button for the desktop's own shortcut route. What depends on the mode,
 * the reach and the route is drawn by rebuild, which runs at construction, after a mode change and
 * after the route is switched. Each recorder gets the section as its validator, so refusal can
 * object to a candidate.
 */
#include "Vellumtape/Settings/HotkeysSection.h"

#include "Vellumtape/Settings/ErrorAlert.h"
#include "Vellumtape/Settings/SettingsWidgets.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"
#include "Vellumtape/Shortcuts/ShortcutRecorder.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {
HotkeysSection::HotkeysSection(RecordingMode mode, GlobalHotKeys& hotKeys, QWidget* parent)
    : QGroupBox(QStringLiteral("단축키"), parent), mode_(mode), hotKeys_(hotKeys) {
    auto* column = new QVBoxLayout(this);
    rows_ = new QWidget();
    column->addWidget(rows_);
    // The layout installs itself on rows_, which then owns it; rebuild reaches it through
    // rows_->layout().
    new QVBoxLayout(rows_);
    rows_->layout()->setContentsMargins(0, 0, 0, 0);
    reset_ = new QPushButton(QStringLiteral("기본값으로"));
    auto* resetRow = new QHBoxLayout();
    resetRow->addWidget(reset_);
    resetRow->addStretch(1);
    column->addLayout(resetRow);
    // When and where the shortcuts work in this session.
    reachNote_ = makeCaption(QString());
    column->addWidget(reachNote_);
    // Where the program's own key grabs do not reach every app, the desktop's own shortcut
    // settings can take the shortcuts, when the user says so.
    route_ = new QPushButton();
    auto* routeRow = new QHBoxLayout();
    routeRow->addWidget(route_);
    routeRow->addStretch(1);
    column->addLayout(routeRow);
    manualNote_ = makeCaption(QStringLiteral("수동 녹음만 모드에서는 상시 녹음 단축키를 쓰지 않습니다."));
    column->addWidget(manualNote_);
    // Takes the names from allNames, not from the recorders shown, so a shortcut the current mode
    // hides is reset too.
    connect(reset_, &QPushButton::clicked, this, [this] { hotKeys_.reset(HotkeyActions::allNames()); });
    connect(route_, &QPushButton::clicked, this, &HotkeysSection::toggleDesktopRoute);
    rebuild();
}

void HotkeysSection::setMode(RecordingMode mode) {
    // A rebuild deletes the recorders, so an unchanged mode leaves them, and pointers got from
    // recorders(), alone.
    if (mode == mode_) return;
    mode_ = mode;
    rebuild();
}

// Finds the action by its name and leaves the verdict to HotkeyActions::conflict. No value means
// no objection, which is also the answer for a name that matches no action.
std::optional<QString> HotkeysSection::refusal(const QString& name, const Shortcut& candidate) const {
    for (HotkeyAction action : HotkeyActions::all)
        if (HotkeyActions::name(action) == name) return HotkeyActions::conflict(action, candidate, hotKeys_);
    return std::nullopt;
}

// Uses isHidden because isVisible is false as long as the window itself is not on screen.
bool HotkeysSection::showsManualOnlyNote() const { return !manualNote_->isHidden(); }

// Switching the route off needs no question; switching it on does, and a "no" leaves without any
// change. After a failed registration rebuild still runs, so the button follows what the route
// reports.
void HotkeysSection::toggleDesktopRoute() {
    DesktopShortcutRoute* route = hotKeys_.desktopRoute();
    if (!route) return;
    if (route->isOn()) {
        hotKeys_.setDesktopRouteOn(false);
    } else {
        SettingsQuestions& questions = questions_ ? *questions_ : SettingsQuestions::modal();
        if (!questions.confirmDesktopRoute(window())) return;
        if (!hotKeys_.setDesktopRouteOn(true))
            ErrorAlert::show(QStringLiteral("GNOME 설정에 단축키를 등록하지 못했습니다."), window());
    }
    rebuild();
}

void HotkeysSection::rebuild() {
    const HotkeyReach reach = hotKeys_.reach();
    reachNote_->setText(HotkeyReaches::caption(reach));
    DesktopShortcutRoute* route = hotKeys_.desktopRoute();
    // Hidden when there is no route, or when the program's own keys already reach any app.
    route_->setVisible(route && reach != HotkeyReach::anyApp);
    route_->setText(route && route->isOn() ? QStringLiteral("GNOME 단축키 등록 해제")
                                           : QStringLiteral("GNOME 단축키로 등록…"));
    // Deleting a widget also takes it out of its layout, so rows_ is empty before the new
    // recorders go in; clearing the list drops the dangling pointers.
    qDeleteAll(recorders_);
    recorders_.clear();
    for (HotkeyAction action : HotkeyActions::available(mode_)) {
        auto* recorder = new ShortcutRecorder(HotkeyActions::title(action), HotkeyActions::name(action), hotKeys_,
                                              this, rows_);
        recorder->setEnabled(HotkeyReaches::works(reach));
        rows_->layout()->addWidget(recorder);
        recorders_ << recorder;
    }
    manualNote_->setVisible(mode_ == RecordingMode::manualOnly);
}

} // namespace vt
