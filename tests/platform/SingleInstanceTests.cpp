#include "Platform/System/SingleInstance.h"
#include "Platform/System/WindowActivation.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vt;
using vt::test::spinUntil;

namespace {

class SingleInstanceTest : public vt::test::HomeTest {
protected:
    QTemporaryDir runtime; // made 0700 and ours, as a session's runtime folder is
    vt::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().toUtf8()};
    // A key of this test process alone, so a running copy of the program is never touched.
    QString key = QStringLiteral("vt-single-%1").arg(QCoreApplication::applicationPid());

    QStringList entries(const QString& dir) const {
        return QDir(dir).entryList({key + QLatin1Char('*')}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(SingleInstanceTest, SecondStartActivatesTheFirstAndGivesWay) {
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    EXPECT_EQ(entries(runtime.path()).size(), 1);
    EXPECT_TRUE(entries(QDir::tempPath()).isEmpty());
    QSignalSpy activated(&first, &SingleInstance::anotherInstanceStarted);

    SingleInstance second(key);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(spinUntil([&] { return activated.count() == 1; }));
}

// A start from a desktop shortcut carries the token of the user's key press; the running
// copy keeps it for the window it brings forward (a desktop that guards the focus wants
// it). Only a token fit to pass on goes over.
TEST_F(SingleInstanceTest, TheLaunchsActivationTokenGoesToTheRunningCopy) {
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy activated(&first, &SingleInstance::anotherInstanceStarted);
    QSignalSpy hotkeys(&first, &SingleInstance::hotkeyRequested);
    const struct {
        QString hotkey;
        QByteArray token, kept;
    } starts[] = {
        {QStringLiteral("showSettings"), "gnome-shell/vellumtape/2301-0-host_TIME81234", "gnome-shell/vellumtape/2301-0-host_TIME81234"},
        {QString(), "7a1c9e_TIME5", "7a1c9e_TIME5"},
        {QStringLiteral("showSettings"), "two words", ""},
        {QStringLiteral("showSettings"), "bell\a", ""},
    };
    int n = 0;
    for (const auto& start : starts) {
        WindowActivation::offerToken({});
        SingleInstance other(key);
        EXPECT_FALSE(other.claim(start.hotkey, start.token));
        ++n;
        ASSERT_TRUE(spinUntil([&] { return activated.count() + hotkeys.count() == n; })) << start.token.constData();
        if (!start.hotkey.isEmpty()) {
            EXPECT_EQ(hotkeys.last().at(0).toString(), start.hotkey);
        }
        EXPECT_EQ(WindowActivation::offeredToken(), start.kept) << start.token.constData();
    }
    EXPECT_EQ(activated.count(), 1);
}

// Another local user listening first where a bare socket name lands (the shared temporary
// folder) neither stops the start nor hears from it.
TEST_F(SingleInstanceTest, AListenerInTheSharedTempFolderDoesNotStopTheStart) {
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(key + QLatin1Char('-') + QString::number(::getuid())));
    SingleInstance instance(key);
    EXPECT_TRUE(instance.claim());
    QCoreApplication::processEvents();
    EXPECT_FALSE(squatter.hasPendingConnections());

    QSignalSpy activated(&instance, &SingleInstance::anotherInstanceStarted);
    SingleInstance second(key);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(spinUntil([&] { return activated.count() == 1; }));
}

// A start with a hot-key action (what a GNOME custom shortcut runs) hands the action to
// the running copy instead of bringing it forward.
TEST_F(SingleInstanceTest, ASecondStartWithAHotKeyHandsOverTheAction) {
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy activated(&first, &SingleInstance::anotherInstanceStarted);
    QSignalSpy hotkeys(&first, &SingleInstance::hotkeyRequested);

    SingleInstance second(key);
    EXPECT_FALSE(second.claim(QStringLiteral("togglePause")));
    ASSERT_TRUE(spinUntil([&] { return hotkeys.count() == 1; }));
    EXPECT_EQ(hotkeys.at(0).at(0).toString(), QStringLiteral("togglePause"));
    EXPECT_EQ(activated.count(), 0);
    SingleInstance third(key);
    EXPECT_FALSE(third.claim());
    ASSERT_TRUE(spinUntil([&] { return activated.count() == 1; }));
    EXPECT_EQ(hotkeys.count(), 1);
}

// Only a whole line of a few KB at most is acted on: a message that never ends in a line
// feed does nothing, a longer one is dropped and its connection closed (the program does
// not keep gathering it), and after a line the connection closes, whatever follows.
TEST_F(SingleInstanceTest, OnlyAWholeShortLineIsActedOn) {
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    QSignalSpy activated(&first, &SingleInstance::anotherInstanceStarted);
    QSignalSpy hotkeys(&first, &SingleInstance::hotkeyRequested);
    const QString socketPath = runtime.path() + QLatin1Char('/') + key + QStringLiteral(".socket");

    struct Case {
        const char* name;
        QByteArray message;
        bool senderCloses; // else the program must close the connection
    };
    const Case cases[] = {
        {"a message without a line feed", "activate", true},
        {"a hot key without a line feed", "hotkey togglePause", true},
        {"64 KB without a line feed", QByteArray(64 * 1024, 'x'), false},
        {"a line of 8 KB", "hotkey " + QByteArray(8 * 1024, 'a') + '\n', false},
        {"a line and then 1 MB more", "hotkey togglePause\n" + QByteArray(1024 * 1024, 'y'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocalSocket sender;
        sender.connectToServer(socketPath);
        ASSERT_TRUE(sender.waitForConnected(1000));
        sender.write(c.message);
        if (c.senderCloses) {
            sender.flush();
            sender.disconnectFromServer();
        } else {
            EXPECT_TRUE(spinUntil([&] { return sender.state() == QLocalSocket::UnconnectedState; }, 10000));
        }
    }
    // A start of the program says its line as before, and is the last one heard.
    SingleInstance second(key);
    EXPECT_FALSE(second.claim(QStringLiteral("probe")));
    ASSERT_TRUE(spinUntil([&] { return hotkeys.count() == 2; }));
    EXPECT_EQ(hotkeys.at(0).at(0).toString(), QStringLiteral("togglePause"));
    EXPECT_EQ(hotkeys.at(1).at(0).toString(), QStringLiteral("probe"));
    EXPECT_EQ(activated.count(), 0);
}

// A request's action may run a nested event loop (the upload key's file dialog does), and
// the sender has gone by then: the program lets go of the connection inside that loop and
// keeps running and listening after it. (A fault here touches the freed connection.)
TEST_F(SingleInstanceTest, ARequestWhoseActionRunsANestedLoopAfterTheSenderLeftKeepsTheProgramRunning) {
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    int nestedLoops = 0;
    bool connectionsLeft = false;
    // What a modal dialog does: an event loop of its own, here until the program holds no
    // connection any more (the sender is gone before the dialog closes).
    const auto dialog = [&] {
        ++nestedLoops;
        QEventLoop loop;
        int open = 0;
        for (QLocalSocket* connection : first.findChildren<QLocalSocket*>()) {
            ++open;
            QObject::connect(connection, &QObject::destroyed, &loop, [&] {
                if (--open == 0) loop.quit();
            });
        }
        QTimer::singleShot(10000, &loop, &QEventLoop::quit); // a guard: the test fails, not hangs
        if (open > 0) loop.exec();
        connectionsLeft = open > 0;
    };
    QObject::connect(&first, &SingleInstance::hotkeyRequested, &first, dialog);
    QObject::connect(&first, &SingleInstance::anotherInstanceStarted, &first, dialog);

    struct Case {
        const char* name;
        QString hotkey;
    };
    const Case cases[] = {{"the upload key from a desktop shortcut", QStringLiteral("uploadFile")},
                          {"a plain second start", QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = nestedLoops;
        {
            SingleInstance sender(key);
            EXPECT_FALSE(sender.claim(c.hotkey));
        } // the sender has written its line, closed and gone
        ASSERT_TRUE(spinUntil([&] { return nestedLoops == before + 1; }));
        EXPECT_FALSE(connectionsLeft);
        EXPECT_TRUE(spinUntil([&] { return first.findChildren<QLocalSocket*>().isEmpty(); }));
    }
    // Still the one copy, still heard.
    QSignalSpy hotkeys(&first, &SingleInstance::hotkeyRequested);
    SingleInstance later(key);
    EXPECT_FALSE(later.claim(QStringLiteral("togglePause")));
    ASSERT_TRUE(spinUntil([&] { return hotkeys.count() == 1; }));
    EXPECT_EQ(hotkeys.at(0).at(0).toString(), QStringLiteral("togglePause"));
}
