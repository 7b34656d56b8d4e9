#include "Vellumtape/AppDelegate.h"
#include "tests/app/doubles/TestAppServices.h"
#include "Platform/Audio/PulseAudioBackend.h"
#include "Vellumtape/LaunchFlow.h"
#include "VellumtapeCore/Program/QtKoreanTexts.h"
#include "VellumtapeCore/Recorder/RecordingCoordinator.h"
#include "VellumtapeCore/Config/RecordingMode.h"
#include "Vellumtape/ManualRecording/ManualRecordWindowController.h"
#include "Vellumtape/ManualRecording/ManualRecordingController.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "Vellumtape/Onboarding/OnboardingPresenter.h"
#include "Vellumtape/Onboarding/OnboardingWindowController.h"
#include "Vellumtape/Settings/SettingsController.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "Platform/StatusItem/StatusItem.h"
#include "VellumtapeCore/Stores/RingBufferStore.h"
#include "tests/support/Await.h"
#include "tests/support/ChunkFixtures.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTranslator>
#include <QFileInfo>
#include <QScopeGuard>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vt;

// The delegate over the private sound server, with an account of its own.
class AppDelegateTest : public vt::test::HomeTest {
protected:
    AppServices services() { return vt::test::testAppServices(account, std::make_shared<PulseAudioBackend>(), prefs); }
    GoogleAuth account;
    Preferences& prefs = Preferences::shared(); // the test home's
};

// The start in a home left behind by a crash and by the old program: the old program's
// state folder is removed at once; the chunks, finished or not, wait for the signed-in
// start (nothing is touched before a sign-in; a first start opens the onboarding). In the
// manual-only mode the status item stays hidden.
TEST_F(AppDelegateTest, LaunchRemovesTheOldStateFolderAndLeavesChunksUntilSignIn) {
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    const QString legacy = vt::test::writeFile(home->dataHome() + "/vellum-tape/state.json", "{}");
    AppDelegate delegate(services());
    RingBufferStore& store = delegate.parts().coordinator->store();
    ASSERT_TRUE(store.streamDirectory("mic").startsWith(home->appSupport() + "/"));
    const QString leftover = vt::test::writeChunk(store.streamDirectory("mic") + "/chunk-1741305660000.m4a", false);

    delegate.applicationDidFinishLaunching();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(legacy).path()));
    ASSERT_TRUE(vt::test::spinUntil([&] { return delegate.parts().onboarding->window() != nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(leftover));
    EXPECT_FALSE(delegate.parts().launch->startWorkDone());
    ASSERT_TRUE(delegate.parts().item);
    EXPECT_FALSE(delegate.parts().item->statusItem().isVisible());
    delegate.applicationWillTerminate();
}

// `--hotkey NAME` with no copy running: the program starts, and once the launch has shown
// its first window (here the first start's onboarding) the hot key's action is done, once.
TEST_F(AppDelegateTest, AHotKeyAskedOfTheStartIsDoneOnceTheLaunchHasShownItsFirstWindow) {
    AppDelegate delegate(services());
    delegate.setLaunchHotkey(QStringLiteral("showSettings"));
    int settingsShown = 0;
    delegate.applicationDidFinishLaunching();
    SettingsController* settings = delegate.parts().settings;
    ASSERT_TRUE(settings);
    QObject::connect(settings, &SettingsController::settingsWindowChanged, [&] { settingsShown += settings->window() != nullptr; });
    ASSERT_TRUE(vt::test::spinUntil([&] { return delegate.parts().onboarding->window() && settings->window(); }));
    const QStringList log = [] {
        QStringList out;
        for (const auto& e : DebugLog::shared().entries())
            if (e.message.startsWith(QStringLiteral("시작하며 받은 단축키 동작: "))) out << e.message;
        return out;
    }();
    EXPECT_EQ(log, QStringList{QStringLiteral("시작하며 받은 단축키 동작: showSettings")});
    QCoreApplication::processEvents();
    EXPECT_EQ(settingsShown, 1);
    delegate.applicationWillTerminate();
}

// A second start: with no window open in the manual-only mode the manual-recording
// window opens; otherwise the program's windows only come forward.
TEST_F(AppDelegateTest, ReopenOpensTheManualRecordingWindowOnlyWithoutWindowsInTheManualOnlyMode) {
    AppDelegate delegate(services());
    int shown = 0;
    QObject::connect(&delegate, &AppDelegate::manualRecordingRequested, [&] { ++shown; });
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    ASSERT_TRUE(vt::test::spinUntil([&] { return shown == 1; }));
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    RecordingModeSettings::setMode(RecordingMode::always, prefs);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));

    // A window of the program is open: the second start only brings it forward.
    RecordingModeSettings::setMode(RecordingMode::manualOnly, prefs);
    QWidget window;
    window.show();
    delegate.handleReopen();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 1);
    window.hide();
    delegate.handleReopen();
    ASSERT_TRUE(vt::test::spinUntil([&] { return shown == 2; }));
}

// Qt's own buttons and menus speak Korean like the rest of the program, whatever the
// desktop's language.
TEST(QtKoreanTexts, StandardButtonsAndTheTextFieldMenuAreKorean) {
    const QLocale before;
    QTranslator* translator = installQtKoreanTexts(*QCoreApplication::instance());
    ASSERT_TRUE(translator) << "Qt's Korean translations are missing (qt6-translations-l10n)";
    const auto restore = qScopeGuard([&] {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        QLocale::setDefault(before);
    });
    // A file dialog's type column names the type in Korean.
    EXPECT_EQ(QMimeDatabase().mimeTypeForName(QStringLiteral("audio/x-wav")).comment(), QStringLiteral("WAV 오디오"));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("취소"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("저장"));
    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << action->text();
    EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral("붙여넣기"))) << texts.join(u'|').toStdString();
}
