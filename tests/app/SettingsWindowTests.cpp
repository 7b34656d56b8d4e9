/*
 * Drives the settings window through its own widgets and checks what then reaches the preferences,
 * the archive, the shortcuts and the rest of the program. The fixture builds a SettingsController
 * over stores kept in a test home and puts recorders where dialogs, alerts and the folder opener
 * would be. A test opens the window, clicks or presses a control, then compares stored values,
 * label texts and the ordered list in `calls`. Usage figures, archive moves and emptying may end
 * after the call that started them, so tests spin on a counter or wait for a signal before they
 * look at the result.
 */
#include "VellumtapeCore/AppState/AppState.h"
#include "VellumtapeCore/Audio/ArchiveName.h"
#include "VellumtapeCore/Config/ManualOnlyWords.h"
#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Preview/PreviewModelSettings.h"
#include "Vellumtape/Settings/ErrorAlert.h"
#include "Vellumtape/Settings/ExperimentsSection.h"
#include "Vellumtape/Settings/HotkeysSection.h"
#include "VellumtapeCore/Config/RewindGesture.h"
#include "Vellumtape/Settings/RecordingModeChoice.h"
#include "Vellumtape/Settings/SettingsController.h"
#include "VellumtapeCore/Settings/SettingsModel.h"
#include "Vellumtape/Settings/SettingsView.h"
#include "Vellumtape/Settings/SettingsWindowController.h"
#include "VellumtapeCore/Shortcuts/GlobalHotKeys.h"
#include "VellumtapeCore/Shortcuts/HotkeyAction.h"
#include "Vellumtape/Shortcuts/ShortcutRecorder.h"
#include "VellumtapeCore/Stores/ArchiveRelocation.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "Platform/System/LoginItem.h"
#include "Vellumtape/Widgets/WindowSupport.h"
#include "tests/support/Await.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

using namespace vt;

namespace {

// Agrees to every grab, so the tests neither need a display server nor take keys from the desktop
// they run on.
class NullGrabber : public HotKeyGrabber {
public:
    bool grab(const Shortcut&) override { return true; }
    void ungrab(const Shortcut&) override {}
};

// Every file under a folder: relative path → checksum.
std::map<QString, QByteArray> tree(const QString& root) {
    // Keys are relative to `root`, so two trees in different places compare equal when names and
    // contents match. Folders themselves are not entries: an empty map means that no file was
    // found, not that the folder is gone, and a missing root gives the same empty map.
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out[QDir(root).relativeFilePath(path)] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return out;
}

// Members are built from top to bottom and destroyed in reverse. `prefs` comes first because the
// archive, the relocation, the keys and the state are handed it, and `settings` comes after
// everything the controller is given, so that it goes before them. Keep that order when adding a
// member.
class SettingsWindowTest : public vt::test::HomeTest {
protected:
    Preferences prefs; // the test home's, handed in
    ArchiveSettings archive{prefs};
    // Runs while the fixture is being constructed, so `home` has to exist by then; SetUp would be
    // too late to make it.
    std::shared_ptr<RingBufferStore> buffer = std::make_shared<RingBufferStore>(home->root() + "/data/vellumtape/buffer");
    ArchiveRelocation relocation{prefs, archive};
    GlobalHotKeys keys{prefs};
    QStringList calls; // what the controller asked of the others, in order
    AppState state{prefs};
    std::optional<QString> picked;
    bool moveAnswer = true;
    bool manualOnlyAnswer = true;
    // Messages that would have popped up as error alerts, collected by the presenter set in SetUp.
    QStringList alerts;
    // The picker answers `picked`, the move `moveAnswer`, the switch to manual-only
    // `manualOnlyAnswer`, the emptying yes.
    struct Dialogs : SettingsController::Dialogs {
        // Keeps a reference to the fixture instead of copies of the answers, so a test can change
        // `picked` or `moveAnswer` between two clicks and the next question gets the new value.
        explicit Dialogs(SettingsWindowTest& test) : test_(test) {}
        std::optional<QString> chooseArchiveRoot(const std::optional<QString>&, QWidget*) override { return test_.picked; }
        bool confirmMove(QWidget*) override { return test_.moveAnswer; }
        bool confirmEmpty(QWidget*) override { return true; }
        bool confirmManualOnly(QWidget*) override { return test_.manualOnlyAnswer; }

    private:
        SettingsWindowTest& test_;
    } dialogs{*this};
    // A pointer, because the controller is made in SetUp, once the action names and the grabber
    // are in place.
    std::unique_ptr<SettingsController> settings;

    void SetUp() override {
        HotkeyActions::registerNames(keys);
        keys.setGrabber(std::make_shared<NullGrabber>());
        SettingsController::Engine engine;
        engine.archiveSettings = &archive;
        engine.buffer = buffer;
        // Signed in from the start; the account section is expected to show this address.
        state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
        settings = std::make_unique<SettingsController>(engine, state, relocation, keys, prefs);
        SettingsController* s = settings.get();
        // The program applies a stored mode on the state's word (the recorder, the icon, the
        // presentation, in that order: the delegate's one slot).
        QObject::connect(&state, &AppState::recordingModeChanged, [this](RecordingMode m) {
            // The preference is read inside the slot, so the entry also proves the order: the mode
            // has to be stored before the state announces it. A change from always to manualOnly
            // gives "mode manualOnly, stored manualOnly"; announced too early, it would end in
            // "stored always".
            calls << QStringLiteral("mode %1, stored %2").arg(rawValue(m), rawValue(RecordingModeSettings::mode(prefs)));
        });
        QObject::connect(s, &SettingsController::rotateRequested, [this] { calls << QStringLiteral("rotate"); });
        QObject::connect(s, &SettingsController::settingsWindowChanged, [this] { calls << QStringLiteral("windowChanged"); });
        settings->setDialogs(&dialogs);
        QObject::connect(s, &SettingsController::folderOpenRequested, s,
                         [this](const QString& folder) { calls << QStringLiteral("open ") + folder; });
        // Takes the place of the message box, which would otherwise wait for a click that no test
        // makes.
        ErrorAlert::presenter = [this](const QString& message, QWidget*) { alerts << message; };
        // Counts finished usage refreshes. open() and refreshed() compare this number with an
        // earlier reading to know that a new one has ended.
        QObject::connect(settings.get(), &SettingsController::usageRefreshed, [this] { ++refreshes; });
    }
    // The presenter outlives the fixture and holds its `this`, so it has to be cleared here; an
    // alert in a later test would otherwise call into a destroyed object.
    void TearDown() override { ErrorAlert::presenter = {}; }

    int refreshes = 0;
    // Shows the window and waits until its first usage refresh has ended, since what some controls
    // show, such as the button that empties the archive, depends on those figures. The count is
    // read before showSettings(), so a refresh that ends within the call is seen too. The check is
    // an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // The reference is good only while the window is open.
    SettingsView& open() {
        const int before = refreshes;
        settings->showSettings();
        EXPECT_TRUE(vt::test::spinUntil([&] { return refreshes > before; }));
        return *settings->window()->view();
    }
    // A usage refresh ends after `since` refreshes were seen.
    bool refreshed(int since) {
        // `since` has to be read before the action that starts the refresh. Read afterwards, it
        // could already include that refresh, and the wait would run out.
        return vt::test::spinUntil([&] { return refreshes > since; });
    }
    // Writes one recording at root/day/stream/name. The day folder and the file name both come
    // from `start` with the offset valid at that moment, so the two agree on the date. Calls with
    // the same start and stream give the same path, so a test that wants several files has to vary
    // one of them.
    QString chunk(const QString& root, double start, const QString& stream = QStringLiteral("mic")) {
        const QString day = ArchiveName::dayFolder(start, ArchiveName::currentOffset(start));
        return vt::test::writeChunk(root + u'/' + day + u'/' + stream + u'/' +
                                        ArchiveName::fileName(start, ArchiveName::currentOffset(start)),
                                    true, 4000);
    }
};

TEST_F(SettingsWindowTest, OpensOnceWithTheEightSectionsInOrder) {
    SettingsView& view = open();
    QWidget* window = settings->window()->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("vellumtape 설정"));
    EXPECT_EQ(window->size(), QSize(440, 550));
    QStringList headers;
    for (QGroupBox* box : view.sections()) headers << box->title();
    // Compared as a list, so a section out of place fails as much as a missing one.
    EXPECT_EQ(headers, (QStringList{"계정", "녹음 방식", "일반", "녹음 파일", "후처리 기능", "단축키", "실험", "도움"}));
    EXPECT_EQ(view.emailLabel()->text(), QStringLiteral("kim@quarnix.example"));
    EXPECT_TRUE(view.signOutButton()->isEnabled());
    // Retention 0: no location or size rows; an empty archive cannot be emptied.
    EXPECT_TRUE(view.locationRow()->isHidden());
    EXPECT_FALSE(view.emptyArchiveButton()->isEnabled());

    // Asking again only brings it forward.
    settings->showSettings();
    // The same window, not a second one. open() caused one windowChanged, the repeated call must
    // add none, and closing the window below makes it two.
    EXPECT_EQ(settings->window()->window(), window);
    EXPECT_EQ(calls.count(QStringLiteral("windowChanged")), 1);

    // A sign-out while it is open shows at once.
    state.setSignInRequired(true, std::nullopt);
    EXPECT_EQ(view.emailLabel()->text(), QStringLiteral("로그인하지 않음"));
    EXPECT_FALSE(view.signOutButton()->isEnabled());

    // `view` must not be used after this line: the controller no longer has a window or a model.
    window->close();
    EXPECT_EQ(settings->window(), nullptr);
    EXPECT_EQ(settings->model(), nullptr);
    EXPECT_EQ(calls.count(QStringLiteral("windowChanged")), 2);
}

TEST_F(SettingsWindowTest, ModeChoiceStoresTheModeOnceForTheProgramToApply) {
    SettingsView& view = open();
    // With a no to the question, the stored mode stays at always and no mode change is announced.
    manualOnlyAnswer = false;
    view.modeChoice()->press(RecordingMode::manualOnly);
    EXPECT_EQ(RecordingModeSettings::mode(prefs), RecordingMode::always);
    EXPECT_TRUE(calls.filter(QStringLiteral("mode")).isEmpty());

    manualOnlyAnswer = true;
    calls.clear();
    view.modeChoice()->press(RecordingMode::manualOnly);
    // Reads the raw key and text instead of going through RecordingModeSettings, so a renamed key
    // or value, which would lose the choice users have stored, shows up here.
    EXPECT_EQ(prefs.stringValue(QStringLiteral("recording.mode")), QStringLiteral("manualOnly"));
    EXPECT_EQ(calls, (QStringList{"mode manualOnly, stored manualOnly"}));
    // The shortcut section follows: no pause recorder, the manual-only note.
    EXPECT_EQ(view.hotkeysSection()->recorders().size(), 2);
    EXPECT_TRUE(view.hotkeysSection()->showsManualOnlyNote());

    calls.clear();
    view.modeChoice()->press(RecordingMode::always); // no question
    EXPECT_EQ(calls, (QStringList{"mode always, stored always"}));
    EXPECT_EQ(view.hotkeysSection()->recorders().size(), 3);
    EXPECT_FALSE(view.hotkeysSection()->showsManualOnlyNote());
    calls.clear();
    view.modeChoice()->press(RecordingMode::always); // already chosen
    EXPECT_TRUE(calls.isEmpty());

    // Changed elsewhere (the tutorial) while the window is open: the same road, and the
    // window follows, so that its other card takes the next click.
    settings->changeRecordingMode(RecordingMode::manualOnly);
    EXPECT_EQ(calls, (QStringList{"mode manualOnly, stored manualOnly"}));
    EXPECT_EQ(settings->model()->recordingMode(), RecordingMode::manualOnly);
    EXPECT_TRUE(view.hotkeysSection()->showsManualOnlyNote());
    calls.clear();
    // Pressing the card already chosen does nothing, as seen above. Had the window still held
    // always after the change from elsewhere, this press would be ignored and `calls` would stay
    // empty.
    view.modeChoice()->press(RecordingMode::always);
    EXPECT_EQ(calls, (QStringList{"mode always, stored always"}));
    calls.clear();
    settings->changeRecordingMode(RecordingMode::always); // already stored
    EXPECT_TRUE(calls.isEmpty());
}

// The always-on card teaches the rewind of the host the item is on now: switching to it
// shows the item, which may land on a panel that passes only clicks (GNOME's top bar) or
// in a tray that passes the drag; the open window follows, and says what a new one says.
TEST_F(SettingsWindowTest, TheAlwaysOnCardFollowsTheItemsHostWhileOpen) {
    SettingsView& view = open();
    view.modeChoice()->press(RecordingMode::manualOnly);
    EXPECT_EQ(view.modeChoice()->description(RecordingMode::always), RewindGestures::modeDescription(RewindGesture::drag));
    // The card starts with the drag text, so click, drag, click makes each round a real change,
    // and click is reached both from the initial state and from a later one.
    for (const RewindGesture host : {RewindGesture::click, RewindGesture::drag, RewindGesture::click}) {
        SCOPED_TRACE(host == RewindGesture::click ? "clicks only" : "press and drag");
        view.modeChoice()->press(RecordingMode::always);
        state.setRewindGesture(host); // the item shows, on its host
        EXPECT_EQ(view.modeChoice()->description(RecordingMode::always), RewindGestures::modeDescription(host));
        // A second view on the same model and state shows what a window opened now would say; the
        // open one must not lag behind it.
        SettingsView fresh(*settings->model(), keys, prefs, state);
        EXPECT_EQ(fresh.modeChoice()->description(RecordingMode::always),
                  view.modeChoice()->description(RecordingMode::always));
        // Back to manual-only, so that the next round again begins with a switch to always.
        view.modeChoice()->press(RecordingMode::manualOnly);
    }
    // Keeps the comparisons above meaningful: with equal texts for both gestures they would pass
    // even if the card never changed.
    EXPECT_NE(RewindGestures::modeDescription(RewindGesture::click), RewindGestures::modeDescription(RewindGesture::drag));
}

// The manual-only card says in plain words what the mode does to the tray and the task bar;
// on GNOME, which has no task bar, where its window is found instead. So do the question
// before the switch and the what's-new line.
TEST_F(SettingsWindowTest, TheManualOnlyCardSaysWhatTheModeDoes) {
    // Needed for the model, which exists only while the window is open. The views checked below
    // are built separately, one for each desktop.
    open();
    for (const char* desktop : {"XFCE", "ubuntu:GNOME"}) {
        SCOPED_TRACE(desktop);
        // The variable can hold several names separated by colons, as in "ubuntu:GNOME", so the
        // name is searched for and not compared whole.
        const bool gnome = QByteArray(desktop).contains("GNOME");
        // Set before the view is built and kept for the whole round, so the card and the three
        // texts asked for below are all made under the same desktop.
        vt::test::ScopedEnv session("XDG_CURRENT_DESKTOP", desktop);
        SettingsView view(*settings->model(), keys, prefs, state);
        QStringList shown;
        for (const QLabel* label : view.modeChoice()->findChildren<QLabel*>()) shown << label->text();
        const QString card = gnome ? QStringLiteral("마이크를 열어 두지 않습니다. 상태 아이콘은 없고, 수동 녹음 창이 앱 창으로 "
                                                    "떠서 현재 활동 화면과 Alt+Tab에서 찾을 수 있습니다.")
                                   : QStringLiteral("마이크를 열어 두지 않습니다. 트레이 아이콘은 없고, 수동 녹음 창이 작업 "
                                                    "표시줄에 앱으로 뜹니다.");
        EXPECT_TRUE(shown.contains(card)) << shown.join(u'|').toStdString();
        // All three texts must name the task bar under XFCE, where `gnome` is false, and none of
        // them may under ubuntu:GNOME.
        for (const QString& text : {ManualOnlyWords::cardDescription(), ManualOnlyWords::switchQuestion(),
                                    ManualOnlyWords::whatsNew()})
            EXPECT_EQ(text.contains(QStringLiteral("작업 표시줄")), !gnome) << text.toStdString();
    }
}

TEST_F(SettingsWindowTest, AShortcutOfAnotherActionIsRefusedAndTheResetRestoresAllThree) {
    SettingsView& view = open();
    view.modeChoice()->press(RecordingMode::manualOnly);
    // In manual-only mode the pause recorder is gone and the upload recorder comes first. The
    // pause action still keeps its Ctrl+Alt+Super+P, so offering that here has to be refused
    // although no recorder on screen shows it.
    ShortcutRecorder* upload = view.hotkeysSection()->recorders().at(0);
    upload->offer(Shortcut(Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    ASSERT_TRUE(upload->refusalAlert());
    EXPECT_EQ(upload->refusalAlert()->text(), QStringLiteral("이미 녹음 일시정지 / 재개에 쓰고 있습니다"));
    // Sized to its texts as every box is: wide enough for its title beside the window
    // manager's buttons, not as narrow as its one short line.
    const auto* refusal = upload->refusalAlert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_TRUE(refusal);
    EXPECT_GE(refusal->width(), MessageTextWidth::minimum);
    // A refused offer leaves the action without a shortcut.
    EXPECT_FALSE(keys.shortcut(QStringLiteral("uploadFile")));

    const Shortcut ctrlAltU(Qt::Key_U, Qt::ControlModifier | Qt::AltModifier);
    upload->offer(ctrlAltU);
    EXPECT_TRUE(keys.shortcut(QStringLiteral("uploadFile")) == ctrlAltU);
    EXPECT_EQ(upload->buttonText(), QStringLiteral("Ctrl+Alt+U"));
    // Puts both actions off their defaults: upload has Ctrl+Alt+U where the default is none, and
    // pause has none where the default is Ctrl+Alt+Super+P. The reset thus has to clear one and
    // bring back the other.
    keys.setShortcut(QStringLiteral("togglePause"), std::nullopt);

    view.hotkeysSection()->resetButton()->click();
    EXPECT_FALSE(keys.shortcut(QStringLiteral("uploadFile")));
    EXPECT_EQ(keys.shortcut(QStringLiteral("togglePause"))->text(), QStringLiteral("Ctrl+Alt+Super+P"));
    // The recorder that was already there follows the reset; its button again shows the text for
    // no shortcut.
    EXPECT_EQ(upload->buttonText(), QStringLiteral("단축키 기록"));
}

// The section says where the shortcuts work in the session at hand; only an X11 session
// promises every app, and where nothing can be claimed the recorders are off.
TEST_F(SettingsWindowTest, TheShortcutNoteSaysWhereTheKeysWork) {
    // Each row pairs a reach with whether a grabber exists, a part of the expected note and
    // whether the recorders can be used. ownWindows shows that a limited reach still leaves them
    // on; they go off only in the two rows without a grabber.
    const struct {
        HotkeyReach reach;
        bool grabber;
        const char* note;
        bool recorders;
    } cases[] = {
        {HotkeyReach::anyApp, true, "어느 앱에 포커스가 있어도 동작합니다.", true},
        {HotkeyReach::ownWindows, true, "이 프로그램의 창이 앞에 있을 때만 동작합니다.", true},
        {HotkeyReach::noXDisplay, false, "이 화면 환경(X11 없는 Wayland)에서는 전역 단축키를 쓸 수 없습니다.", false},
        {HotkeyReach::notOnX11, false, "X11 이 아닌 방식(QT_QPA_PLATFORM)", false},
    };
    for (const auto& c : cases) {
        // Grabber and reach are set before the section is built, so each round checks a section
        // made for that session.
        keys.setGrabber(c.grabber ? std::make_shared<NullGrabber>() : nullptr);
        keys.setReach(c.reach);
        HotkeysSection section(RecordingMode::always, keys);
        const QString note = section.reachNote()->text();
        EXPECT_TRUE(note.contains(QString::fromUtf8(c.note))) << note.toStdString();
        // Counts over every label of the section, not just the note, so that a promise made
        // elsewhere in it is caught as well: one label for anyApp, zero for the other three.
        int promises = 0; // labels that promise every app
        for (const QLabel* label : section.findChildren<QLabel*>())
            promises += label->text().contains(QStringLiteral("어느 앱에 포커스가 있어도")) ? 1 : 0;
        EXPECT_EQ(promises, c.reach == HotkeyReach::anyApp ? 1 : 0) << note.toStdString();
        for (ShortcutRecorder* recorder : section.recorders()) EXPECT_EQ(recorder->isEnabled(), c.recorders);
    }
}

namespace {
// Stands in for the desktop's shortcut settings and changes nothing outside the test. Turning on
// succeeds every time and is counted, so a test can tell a route never touched from one turned on
// and off again; `on` holds the present state.
class RouteProbe : public DesktopShortcutRoute {
public:
    bool on = false;
    int turnedOn = 0;
    bool isOn() const override { return on; }
    bool turnOn(const QList<Entry>&) override {
        ++turnedOn;
        on = true;
        return true;
    }
    void update(const QList<Entry>&) override {}
    void turnOff() override { on = false; }
};
} // namespace

// Where the program's key grabs reach only its own windows, GNOME's own shortcut settings
// are offered, and changed only after the user's yes; then the note promises every app.
TEST_F(SettingsWindowTest, GnomesShortcutSettingsAreOfferedAndUsedOnlyWithAYes) {
    auto route = std::make_shared<RouteProbe>();
    keys.setDesktopRoute(route);
    keys.setReach(HotkeyReach::anyApp);
    {
        HotkeysSection section(RecordingMode::always, keys);
        EXPECT_TRUE(section.desktopRouteButton()->isHidden()); // an X11 session needs none
    }
    keys.setReach(HotkeyReach::ownWindows);
    HotkeysSection section(RecordingMode::always, keys);
    section.show();
    ASSERT_FALSE(section.desktopRouteButton()->isHidden());
    EXPECT_EQ(section.desktopRouteButton()->text(), QStringLiteral("GNOME 단축키로 등록…"));
    // The question is counted and answered `yes`.
    struct Questions : SettingsQuestions {
        int asked = 0;
        bool yes = false;
        bool confirmDesktopRoute(QWidget*) override {
            ++asked;
            return yes;
        }
    } questions;
    section.setQuestions(&questions);
    // `yes` is still false: the question is asked once, the route is left alone and the note keeps
    // its narrower claim.
    section.desktopRouteButton()->click();
    EXPECT_EQ(questions.asked, 1);
    EXPECT_EQ(route->turnedOn, 0);
    EXPECT_TRUE(section.reachNote()->text().startsWith(QStringLiteral("이 프로그램의 창이 앞에 있을 때만")));

    questions.yes = true;
    // The same section as before, not a new one, so the note and the button text have to change in
    // place once the route is on.
    section.desktopRouteButton()->click();
    EXPECT_EQ(route->turnedOn, 1);
    EXPECT_TRUE(section.reachNote()->text().contains(QStringLiteral("어느 앱에 포커스가 있어도 동작합니다")));
    EXPECT_EQ(section.desktopRouteButton()->text(), QStringLiteral("GNOME 단축키 등록 해제"));
    section.desktopRouteButton()->click(); // taken out without a question
    // Two questions in all, one answered no and one answered yes. Taking the shortcuts out added
    // none.
    EXPECT_EQ(questions.asked, 2);
    EXPECT_FALSE(route->on);
    EXPECT_TRUE(section.reachNote()->text().startsWith(QStringLiteral("이 프로그램의 창이 앞에 있을 때만")));
    keys.setDesktopRoute(nullptr);
}

TEST_F(SettingsWindowTest, RetentionRotatesAtOnceAndShowsTheArchiveRows) {
    SettingsView& view = open();
    calls.clear();
    const int before = refreshes;
    view.retentionPicker()->setCurrentIndex(view.retentionPicker()->findData(7));
    // QComboBox sends `activated` only when a user picks an entry, not for setCurrentIndex(), so
    // the test sends it itself. The index is set first, so that picker and signal agree on the
    // entry for 7 days.
    emit view.retentionPicker()->activated(view.retentionPicker()->findData(7));
    EXPECT_EQ(archive.retentionDays(), 7);
    // `calls` was cleared after opening, so this holds the effects of the choice alone: exactly
    // one rotation.
    EXPECT_EQ(calls, QStringList{"rotate"});
    EXPECT_NE(buffer->archive(), nullptr);
    EXPECT_FALSE(view.locationRow()->isHidden());
    EXPECT_EQ(view.locationLabel()->text(), QStringLiteral("기본 위치"));
    EXPECT_TRUE(refreshed(before));
    // The first entry turns keeping off: the buffer loses its archive and the location row is
    // hidden again.
    view.retentionPicker()->setCurrentIndex(0);
    emit view.retentionPicker()->activated(0);
    EXPECT_EQ(buffer->archive(), nullptr);
    EXPECT_TRUE(view.locationRow()->isHidden());
}

TEST_F(SettingsWindowTest, ANewFolderMovesTheArchiveByteForByte) {
    archive.setRetentionDays(7);
    const double start = 1893456000;
    // Five starts, 60 apart, for each of two streams make ten files. That is the size checked
    // below and the total in the last progress text, 10/10.
    for (int i = 0; i < 5; ++i) {
        chunk(ArchiveStore::defaultFallback(), start + 60 * i);
        chunk(ArchiveStore::defaultFallback(), start + 60 * i, QStringLiteral("sys"));
    }
    const auto before = tree(ArchiveStore::defaultFallback());
    ASSERT_EQ(before.size(), 10u);
    SettingsView& view = open();
    // The counterpart of the first test, where an empty archive left this button off.
    EXPECT_TRUE(view.emptyArchiveButton()->isEnabled());

    picked = home->root() + QStringLiteral("/disk/vellumtape-archive");
    QStringList sizes;
    QObject::connect(settings->model(), &SettingsModel::changed, [&] {
        // Keeps a text only when it differs from the last one, as the model may signal a change
        // without the size label changing.
        if (sizes.isEmpty() || sizes.last() != view.sizeLabel()->text()) sizes << view.sizeLabel()->text();
    });
    // Two layers: the outer optional is empty until the relocation has finished, the inner one is
    // what the signal carried. A move that went well carries nothing, so `ended` then has a value
    // while `*ended` has none.
    std::optional<std::optional<QString>> ended;
    QObject::connect(&relocation, &ArchiveRelocation::finished, [&](const std::optional<QString>& e) { ended = e; });
    view.changeLocationButton()->click();
    // Looked at straight after the click: the archive section is locked and the progress stands at
    // 0/0 before any count of files has come in.
    EXPECT_FALSE(view.archiveSection()->isEnabled());
    EXPECT_EQ(view.sizeLabel()->text(), QStringLiteral("옮기는 중 0/0"));
    // Nothing else may touch the archive meanwhile.
    settings->emptyArchive();
    // The wait comes before `ended` is looked into, and an ASSERT stops the test here if the move
    // never ends, since the next line dereferences it.
    ASSERT_TRUE(vt::test::spinUntil([&] { return ended.has_value(); }));
    EXPECT_FALSE(ended->has_value());
    EXPECT_TRUE(sizes.contains(QStringLiteral("옮기는 중 10/10")));
    EXPECT_TRUE(view.archiveSection()->isEnabled());
    // Same relative paths and same checksums as before the move. This also shows that the request
    // to empty the archive, made during the move, deleted nothing.
    EXPECT_EQ(tree(*picked), before);
    EXPECT_TRUE(tree(ArchiveStore::defaultFallback()).empty());
    EXPECT_EQ(archive.location(), picked);
    EXPECT_EQ(view.locationLabel()->text(), *picked);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(SettingsWindowTest, ADeclinedMoveLeavesTheOldFolderReadAndShown) {
    archive.setRetentionDays(7);
    const QString first = home->root() + QStringLiteral("/one/vellumtape-archive");
    // The archive already has a folder of its own choosing here, so that folder is the one
    // expected among the earlier locations once a new one is picked.
    archive.setLocation(first);
    chunk(first, 1893456000);
    SettingsView& view = open();
    moveAnswer = false;
    picked = home->root() + QStringLiteral("/two/vellumtape-archive");
    const int before = refreshes;
    view.changeLocationButton()->click();
    EXPECT_TRUE(refreshed(before));
    // The no stops only the moving of files; the folder change itself goes on, with the old folder
    // remembered.
    EXPECT_FALSE(relocation.isRunning());
    EXPECT_EQ(archive.earlierLocations(), QStringList{first});
    EXPECT_TRUE(view.earlierLabel()->text().contains(first));
    // Still counted.
    EXPECT_GT(settings->model()->usage().bytes, 0);
}

TEST_F(SettingsWindowTest, EmptyingRemovesTheArchiveButNotTheBuffer) {
    archive.setRetentionDays(3);
    chunk(ArchiveStore::defaultFallback(), 1893456000);
    // A recording in the buffer, outside the archive folder, which has to survive the emptying.
    const QString buffered = vt::test::writeChunk(buffer->baseDirectory() + QStringLiteral("/mic/chunk-1.m4a"));
    open();
    QSignalSpy emptied(settings.get(), &SettingsController::archiveEmptied);
    settings->emptyArchive();
    // The count is looked at first because QSignalSpy::wait() notices only signals sent after it
    // starts. Had the emptying ended within the call, waiting alone would run its full 10 seconds
    // and fail.
    ASSERT_TRUE(emptied.count() > 0 || emptied.wait(10000));
    EXPECT_TRUE(tree(ArchiveStore::defaultFallback()).empty());
    EXPECT_TRUE(QFile::exists(buffered));
    settings->openStorageDirectory();
    EXPECT_EQ(calls.last(), QStringLiteral("open ") + buffer->baseDirectory());
}

TEST_F(SettingsWindowTest, LaunchAtLoginFollowsTheAutostartEntry) {
    SettingsView& view = open();
    view.launchAtLoginSwitch()->click();
    EXPECT_TRUE(LoginItem::isEnabled());
    view.launchAtLoginSwitch()->click();
    EXPECT_FALSE(LoginItem::isEnabled());
    // The autostart folder cannot be made: the alert, and the switch shows the real state.
    QDir(home->configHome() + QStringLiteral("/autostart")).removeRecursively();
    // A plain file now holds the folder's name, so creating the folder fails whatever the
    // permissions, even for a test run as root.
    vt::test::writeFile(home->configHome() + QStringLiteral("/autostart"), "x");
    view.launchAtLoginSwitch()->click();
    // An ASSERT, since the next line reads the first alert and must not run on an empty list.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("로그인 시 자동 시작을 바꾸지 못했습니다")));
    // The click had ticked the switch; with no entry written it has to go back to off.
    EXPECT_FALSE(view.launchAtLoginSwitch()->isChecked());
}

TEST_F(SettingsWindowTest, ExperimentSwitchesWriteTheirKeysAndTheConnectionRowFollows) {
    SettingsView& view = open();
    ExperimentsSection* ex = view.experimentsSection();
    EXPECT_TRUE(ex->debriefSwitch()->isChecked());
    // The switch starts on, so a single click has to store false.
    ex->speakerDraftSwitch()->click();
    EXPECT_EQ(prefs.boolValue(QStringLiteral("experiment.speakerDraft")), false);
    EXPECT_EQ(ex->connectionText(), QStringLiteral("안 됨 — 첫 전송 때 연결"));
    EXPECT_TRUE(ex->disconnectButton()->isHidden());
    // The connection row belongs to the debrief experiment: it goes when that is turned off and
    // comes back when it is turned on.
    ex->debriefSwitch()->click();
    EXPECT_TRUE(ex->connectionRow()->isHidden());
    ex->debriefSwitch()->click();
    EXPECT_FALSE(ex->connectionRow()->isHidden());
    view.previewSwitch()->click();
    EXPECT_EQ(prefs.boolValue(QStringLiteral("experiment.previewTranscript")), false);
    // The caption gives the size of the model this build downloads (1,624,555,275 bytes by default).
    const QString size = SettingsModel::fileSizeText(PreviewModelSettings::build().size);
    EXPECT_TRUE(view.previewCaption()->text().contains(QStringLiteral("모델(약 ") + size + QStringLiteral(")을 내려받습니다")))
        << view.previewCaption()->text().toStdString();
    // Pins the format itself: units of a thousand and two decimals. 1,624,555,275 divided by 10^9
    // is 1.6246, shown as 1.62; units of 1024 would give 1.51.
    EXPECT_EQ(SettingsModel::fileSizeText(1'624'555'275), QStringLiteral("1.62 GB"));
}

} // namespace
