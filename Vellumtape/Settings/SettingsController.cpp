/*
 * Opens and closes the settings window and carries out what is chosen in it. SettingsModel signals
 * each choice; the controller applies it to the preferences, the app state, the login item or the
 * archive, and writes results back to the model. Window and model exist only while settings are
 * open, but background jobs and an archive move can outlast them, so results check model_ first,
 * and code that waits checks a LifetimeGuard. Archive changes follow one path: store the setting,
 * give the buffer a matching store, measure the usage again. Some requests, such as signing out or
 * opening a folder, are passed on as signals.
 */
#include "Vellumtape/Settings/SettingsController.h"

#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Usage/UsageStats.h"
#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "Vellumtape/Settings/DebugLogPanel.h"
#include "Vellumtape/Settings/ErrorAlert.h"
#include "VellumtapeCore/Settings/SettingsModel.h"
#include "Vellumtape/Settings/SettingsView.h"
#include "Vellumtape/Settings/SettingsWindowController.h"
#include "VellumtapeCore/Stores/ArchiveRelocation.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "VellumtapeCore/Support/Background.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Support/SafeFile.h"
#include "Platform/System/LoginItem.h"
#include "VellumtapeCore/Usage/UsageReporter.h"
#include "Vellumtape/Widgets/WindowSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace vt {
namespace {

// Seconds since the epoch with the milliseconds kept as a fraction: 1500 ms gives 1.5.
double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

bool ask(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
         const QString& first, const QString& second) {
    QMessageBox box(icon, QStringLiteral("vellumtape"), message, QMessageBox::NoButton, parent);
    setPlainInformativeText(box, informative);
    QPushButton* yes = box.addButton(first, QMessageBox::AcceptRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.exec();
    // True only for a click on the first button. The second has the reject role, so Escape or
    // closing the box counts as a "no".
    return box.clickedButton() == yes;
}

// The desktop's folder picker and modal questions.
class DesktopDialogs final : public SettingsController::Dialogs {
public:
    std::optional<QString> chooseArchiveRoot(const std::optional<QString>& current, QWidget* parent) override {
        std::optional<QString> chosen;
        // The lambda writes to a local by reference, so this relies on present calling back before
        // it returns. On cancel it is not called and the result stays empty.
        ArchiveLocationPanel::present(current, [&chosen](const QString& root) { chosen = root; }, parent);
        return chosen;
    }
    bool confirmMove(QWidget* parent) override {
        return ask(parent, QMessageBox::Question, QStringLiteral("기존 보관분을 새 위치로 옮길까요?"),
                   QStringLiteral("옮기지 않으면 예전 위치에 그대로 두고 읽습니다. 새로 쌓이는 것만 새 위치로 갑니다."),
                   QStringLiteral("옮기기"), QStringLiteral("그대로 두기"));
    }
    bool confirmEmpty(QWidget* parent) override {
        return ask(parent, QMessageBox::Warning, QStringLiteral("보관분을 모두 지울까요?"),
                   QStringLiteral("상시 버퍼 3시간은 남습니다. 지운 것은 되돌릴 수 없습니다."), QStringLiteral("지우기"),
                   QStringLiteral("취소"));
    }
};

} // namespace

// Falls back to one shared set of desktop dialogs, created on first use, unless another set was
// given.
SettingsController::Dialogs& SettingsController::dialogs() const {
    static DesktopDialogs desktop;
    return dialogs_ ? *dialogs_ : desktop;
}

SettingsController::SettingsController(Engine engine, AppState& state, ArchiveRelocation& relocation,
                                       GlobalHotKeys& hotKeys, Preferences& prefs, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), state_(state), relocation_(relocation),
      hotKeys_(hotKeys), prefs_(prefs) {
    // These connections last as long as the controller, not the window, so their handlers also run
    // with no window open.
    connect(&relocation_, &ArchiveRelocation::progressChanged, this, &SettingsController::relocationProgress);
    connect(&relocation_, &ArchiveRelocation::finished, this, &SettingsController::relocationFinished);
    connect(&state_, &AppState::accountChanged, this, &SettingsController::showAccount);
    // A hand edit of the settings file while the window is open shows in it.
    connect(&prefs_, &Preferences::changed, this, [this] {
        if (model_) model_->showStored(stored());
    });
}

// The window goes first. The model is a child of the controller and is deleted later, by the
// QObject destructor, so it outlives the window that shows it. Deleting a null pointer does
// nothing.
SettingsController::~SettingsController() { delete window_; }

SettingsModel* SettingsController::model() const { return model_; }
SettingsWindowController* SettingsController::window() const { return window_; }

// With no window open the parent is null, and the dialogs stand on their own.
QWidget* SettingsController::dialogParent() const { return window_ ? window_->window() : nullptr; }

void SettingsController::showSettings() {
    // One window at a time: a second request only brings the open one forward.
    if (window_) {
        window_->showAndActivate();
        return;
    }
    // The values from stored() are completed here with the three it leaves out: email, login item
    // and version.
    SettingsModel::Values values = stored();
    values.email = state_.signInRequired() ? std::nullopt : state_.accountEmail();
    values.launchAtLogin = LoginItem::isEnabled();
    values.version = Config::versionOrDev();

    auto* model = new SettingsModel(std::move(values), this);
    connect(model, &SettingsModel::autoInstallChanged, this, [this](bool on) {
        // A value equal to the stored one, where absent counts as on, is neither written again nor
        // allowed to ask for an install.
        if (on == prefs_.boolOr(QString::fromLatin1(autoInstallKey), true)) return;
        prefs_.set(QString::fromLatin1(autoInstallKey), on);
        if (on && state_.updateAvailable()) emit installUpdateRequested();
    });
    connect(model, &SettingsModel::recordingModeChanged, this, &SettingsController::changeRecordingMode);
    connect(model, &SettingsModel::launchAtLoginChanged, this, [this](bool on) {
        // Also ends the correction below: if setting the model back to the real state arrives here
        // as a change, it equals isEnabled and nothing more happens.
        if (on == LoginItem::isEnabled()) return;
        try {
            LoginItem::setEnabled(on);
        } catch (const Error& e) {
            ErrorAlert::show(e.message(), dialogParent());
            // The login item may not have changed, so the switch is put back to what the system
            // reports.
            if (model_) model_->setLaunchAtLogin(LoginItem::isEnabled());
        }
    });
    connect(model, &SettingsModel::usageStatsChanged, this, [](bool on) { UsageStats::reporter().setEnabled(on); });
    connect(model, &SettingsModel::retentionChanged, this, &SettingsController::setRetentionDays);
    connect(model, &SettingsModel::changeLocationRequested, this, &SettingsController::changeArchiveLocation);
    connect(model, &SettingsModel::emptyArchiveRequested, this, &SettingsController::emptyArchive);
    connect(model, &SettingsModel::signOutRequested, this, &SettingsController::signOutRequested);
    connect(model, &SettingsModel::showGuideRequested, this, &SettingsController::onboardingRequested);
    connect(model, &SettingsModel::openStorageRequested, this, &SettingsController::openStorageDirectory);
    connect(model, &SettingsModel::saveDebugLogRequested, this,
            [this] { DebugLogPanel::present(state_.updateStatusLine(), dialogParent()); });
    // A move that runs on from an earlier window (or from the last run) keeps the archive
    // section disabled.
    model->setRelocation(relocation_.progress());
    model_ = model;
    auto* view = new SettingsView(*model, hotKeys_, prefs_, state_);
    view->setQuestions(&dialogs());
    connect(view, &SettingsView::addonsRequested, this, &SettingsController::addonsRequested);
    window_ = new SettingsWindowController(view, this);
    connect(window_, &SettingsWindowController::closed, this, &SettingsController::closeSettings);
    // Sent once window_ and model_ are both set, so a listener finds them ready.
    emit settingsWindowChanged();
    window_->showAndActivate();
    DebugLog::shared().record(QStringLiteral("설정 창 열림"));
    // The archive is measured in the background, so the window is already up while the numbers are
    // still being worked out.
    refreshArchiveUsage();
}

// Collects only what can be read again at any time, for a new window and for each preference
// change. The archive settings are dereferenced unchecked, so the engine must have them; its
// buffer, by contrast, may be null.
SettingsModel::Values SettingsController::stored() const {
    const ArchiveSettings& archive = *engine_.archiveSettings;
    SettingsModel::Values values;
    values.autoInstall = prefs_.boolOr(QString::fromLatin1(autoInstallKey), true);
    values.recordingMode = state_.recordingMode();
    values.usageStats = UsageStats::reporter().isEnabled();
    values.retentionDays = archive.retentionDays();
    values.archiveLocation = archive.location();
    values.earlierLocations = archive.earlierLocations();
    return values;
}

void SettingsController::closeSettings() {
    // Dropped after the close event that got here has been handled.
    if (window_) {
        window_->window()->hide();
        window_->deleteLater();
    }
    if (model_) model_->deleteLater();
    // Cleared at once, although the objects live until the event loop deletes them: later results
    // then see a closed window, and a new request builds a fresh one.
    window_ = nullptr;
    model_ = nullptr;
    emit settingsWindowChanged();
}

void SettingsController::showAccount() {
    if (!model_) return;
    model_->setEmail(state_.signInRequired() ? std::nullopt : state_.accountEmail());
}

// Stores and logs the mode only if it differs, but tells the model in either case, so the cards
// end up showing the mode in force.
void SettingsController::changeRecordingMode(RecordingMode mode) {
    if (mode != state_.recordingMode()) {
        DebugLog::shared().record(QStringLiteral("녹음 방식 변경: ") + rawValue(mode));
        state_.setRecordingMode(mode);
    }
    if (model_) model_->showRecordingMode(mode);
}

void SettingsController::refreshArchiveUsage() {
    auto store = engine_.archiveSettings->makeStore();
    auto buffer = engine_.buffer;
    measureArchive(std::move(store), std::move(buffer));
}

// Both pointers are taken by value, so the coroutine keeps the store and the buffer alive across
// the wait. The job uses only these and never the controller, which may be deleted while it runs.
QCoro::Task<void> SettingsController::measureArchive(std::shared_ptr<ArchiveStore> store,
                                                     std::shared_ptr<RingBufferStore> buffer) {
    const LifetimeGuard alive(this);
    auto job = [store, buffer] {
        const ArchiveStore::Usage usage = store->usage(nowSeconds());
        // Without a buffer its size counts as 0 in the daily estimate.
        const qint64 bufferBytes = buffer ? buffer->totalBytes() : 0;
        return std::make_pair(usage, ArchiveSettings::bytesPerDay(usage, bufferBytes));
    };
    const auto [usage, perDay] = co_await runInBackground(std::move(job));
    if (!alive) co_return;
    // The window may have closed during the measurement; the signal below is sent all the same.
    if (model_) {
        model_->setUsage(usage);
        model_->setBytesPerDay(perDay);
    }
    emit usageRefreshed();
}

void SettingsController::setRetentionDays(int days) {
    ArchiveSettings& archive = *engine_.archiveSettings;
    // Stored before the next line, because isArchiving and makeStore read the settings. If the new
    // value means no archiving, the buffer gets a null store; only then is a rotation asked for.
    archive.setRetentionDays(days);
    if (engine_.buffer) engine_.buffer->setArchive(archive.isArchiving() ? archive.makeStore() : nullptr);
    emit rotateRequested();
    refreshArchiveUsage();
}

void SettingsController::changeArchiveLocation() {
    if (relocation_.isRunning()) {
        DebugLog::shared().record(QStringLiteral("보관 위치 변경 무시: 보관분을 옮기는 중"));
        return;
    }
    // Covers both dialogs below, since each can run an event loop in which the controller is
    // deleted.
    const LifetimeGuard alive(this);
    const std::optional<QString> chosen = dialogs().chooseArchiveRoot(engine_.archiveSettings->location(), dialogParent());
    // The picker runs its own event loop: the controller may be gone, a move may have begun.
    if (!chosen || !alive || relocation_.isRunning()) return;
    const QString root = *chosen;
    ArchiveSettings& archive = *engine_.archiveSettings;
    // Made before setLocation, so it still refers to the old root; a store made afterwards would
    // refer to the new one, and the move needs the old one as its source.
    const std::shared_ptr<ArchiveStore> old = archive.makeStore();
    // An archive of 0 bytes skips the question and counts as "do not move"; from 1 byte on the
    // user decides.
    const bool move = old->usage(nowSeconds()).bytes >= 1 && dialogs().confirmMove(dialogParent());
    if (!alive) return;
    // The new root takes effect before any move starts, so what the buffer archives from now on
    // goes there while the older material is still being moved.
    archive.setLocation(root);
    if (engine_.buffer) engine_.buffer->setArchive(archive.isArchiving() ? archive.makeStore() : nullptr);
    refreshArchiveUsage();
    if (model_) {
        model_->setArchiveLocation(archive.location());
        model_->setEarlierLocations(archive.earlierLocations());
    }
    DebugLog::shared().record(QStringLiteral("보관 위치 변경: ") + root + (move ? QStringLiteral(" (옮김)") : QString()));
    if (!move) return;
    // Only a move that really started is shown. The pair (0, 0) marks it as running until the
    // first progress signal brings real counts.
    if (relocation_.start(*old, root) && model_) model_->setRelocation(std::make_pair(0, 0));
}

void SettingsController::relocationProgress(int done, int total) {
    if (model_) model_->setRelocation(std::make_pair(done, total));
}

void SettingsController::relocationFinished(const std::optional<QString>& error) {
    if (error) ErrorAlert::show(*error, dialogParent());
    if (model_) {
        // No value means that no move is running. It is cleared after a failure too, or the
        // archive section would stay disabled.
        model_->setRelocation(std::nullopt);
        // Read again because the move may have changed which earlier locations still count.
        model_->setEarlierLocations(engine_.archiveSettings->earlierLocations());
    }
    refreshArchiveUsage();
}

void SettingsController::emptyArchive() {
    if (relocation_.isRunning()) {
        DebugLog::shared().record(QStringLiteral("보관분 비우기 무시: 보관분을 옮기는 중"));
        return;
    }
    // Brings an open window forward first, so the question appears over it; without a window none
    // is opened.
    if (window_) window_->showAndActivate();
    if (!dialogs().confirmEmpty(dialogParent())) return;
    // Asked again after the question: a move may have started meanwhile.
    if (relocation_.isRunning()) return;
    auto store = engine_.archiveSettings->makeStore();
    removeArchive(std::move(store));
}

QCoro::Task<void> SettingsController::removeArchive(std::shared_ptr<ArchiveStore> store) {
    const LifetimeGuard alive(this);
    // Holds the store by value and not the controller, so the removal runs to its end even if the
    // controller is deleted meanwhile.
    auto job = [store] { store->removeAll(); };
    co_await runInBackground(std::move(job));
    // Logged before the lifetime check: the archive has been emptied either way, and the log does
    // not belong to the controller.
    DebugLog::shared().record(QStringLiteral("보관분 비움"));
    if (!alive) co_return;
    refreshArchiveUsage();
    emit archiveEmptied();
}

void SettingsController::openStorageDirectory() {
    // Without a buffer there is no folder to show, so the request does nothing.
    if (!engine_.buffer) return;
    const QString folder = engine_.buffer->baseDirectory();
    try {
        ensurePrivateFolder(folder);
    } catch (const Error&) {
        // Ignored: the folder is opened all the same.
    }
    // Only the path is sent; opening the folder is left to whoever is connected.
    emit folderOpenRequested(folder);
}

} // namespace vt
