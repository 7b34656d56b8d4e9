#include "VellumtapeCore/Config/RewindGesture.h"
#include "VellumtapeCore/AppState/AppState.h"
#include "Vellumtape/StatusItem/StatusItemController.h"
#include "Platform/StatusItem/StatusItem.h"
#include "Platform/StatusItem/SymbolIcon.h"
#include "Platform/StatusItem/X11Desktop.h"
#include "tests/fakes/FakeRecording.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The status item on a panel that speaks only StatusNotifierItem over D-Bus: a watcher
// (the panel's side, here a fake in a thread of its own) on a private session bus, and no
// XEmbed tray on the display. Runs as its own ctest entry under dbus-run-session
// (VT_TEST_SNI=1) on the display of scripts/run-tests.

using namespace vt;

namespace {

// The panel's registry of items. Its slots run in its own thread, so the item's calls
// (some of them blocking) are answered while the test's thread waits.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool isHostRegistered() const {
        QMutexLocker lock(&mutex_);
        while (held_) let_.wait(&mutex_);
        return true;
    }
    // Keeps the answer to whether a host registered back until let go (a busy panel).
    void hold(bool held) {
        QMutexLocker lock(&mutex_);
        held_ = held;
        if (!held) let_.wakeAll();
    }
    int protocolVersion() const { return 0; }
    QStringList items() const {
        QMutexLocker lock(&mutex_);
        return items_;
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        QMutexLocker lock(&mutex_);
        items_ << service;
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex mutex_;
    mutable QWaitCondition let_;
    bool held_ = false;
    QStringList items_;
};

// One entry of a menu's layout as the panel reads it.
struct MenuEntry {
    int id = 0;
    QString label;
    bool enabled = true;
};

void readLayout(const QDBusArgument& arg, QList<MenuEntry>& out) {
    arg.beginStructure();
    MenuEntry entry;
    QVariantMap props;
    arg >> entry.id >> props;
    entry.label = props.value(QStringLiteral("label")).toString();
    entry.enabled = props.value(QStringLiteral("enabled"), true).toBool();
    if (entry.id != 0) out << entry;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        readLayout(child.variant().value<QDBusArgument>(), out);
    }
    arg.endArray();
    arg.endStructure();
}

class StatusNotifierTest : public vt::test::HomeTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("VT_TEST_SNI") != QLatin1String("1") ||
            QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a private session bus and the X server of scripts/run-tests (ctest entry with "
                            "VT_TEST_SNI=1)";
        ASSERT_EQ(X11Desktop::trayManager(), 0u) << "an XEmbed tray runs on " << qgetenv("DISPLAY").constData();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        watcherThread.start();
        watcher = std::make_unique<FakeWatcher>();
        watcher->moveToThread(&watcherThread);
        panelBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("panel")));
        ASSERT_TRUE(panelBus->isConnected());
        ASSERT_TRUE(panelBus->registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher.get(),
                                             QDBusConnection::ExportAllSlots |
                                                 QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(panelBus->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
    }
    void TearDown() override {
        if (watcher) watcher->hold(false);
        controller.reset();
        if (panelBus) {
            panelBus->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            panelBus->unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            panelBus.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
        }
        watcherThread.quit();
        watcherThread.wait();
        watcher.reset();
    }

    // A call from the panel's side, answered while this thread keeps its events going
    // (the item lives on this thread).
    std::optional<QDBusMessage> call(const QString& path, const QString& interface, const QString& method,
                                     const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = panelBus->asyncCall(m, 10000);
        if (!vt::test::spinUntil([&] { return pending.isFinished(); }, 20000)) return std::nullopt;
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
        return reply;
    }
    QVariant property(const QString& name) {
        const auto reply = call(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
        return reply ? reply->arguments().value(0).value<QDBusVariant>().variant() : QVariant();
    }
    // The images the icon is offered as: width, height and ARGB bytes of each.
    struct IconImage {
        int width = 0, height = 0;
        QByteArray bytes;
    };
    QList<IconImage> iconImages() {
        const QDBusArgument arg = property(QStringLiteral("IconPixmap")).value<QDBusArgument>();
        QList<IconImage> images;
        arg.beginArray();
        while (!arg.atEnd()) {
            IconImage image;
            arg.beginStructure();
            arg >> image.width >> image.height >> image.bytes;
            arg.endStructure();
            images << image;
        }
        arg.endArray();
        return images;
    }
    QByteArray iconPixels() {
        QByteArray all;
        for (const IconImage& image : iconImages()) all += image.bytes;
        return all;
    }
    // The sizes the icon is offered at (width of each image).
    QList<int> iconWidths() {
        QList<int> widths;
        for (const IconImage& image : iconImages())
            if (image.bytes.size() == qsizetype(image.width) * image.height * 4) widths << image.width;
        return widths;
    }
    QString toolTipTitle() {
        const QDBusArgument arg = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName, title, text;
        arg.beginStructure();
        arg >> iconName;
        arg.beginArray();
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray bytes;
            arg.beginStructure();
            arg >> w >> h >> bytes;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> text;
        arg.endStructure();
        return title;
    }
    // The menu as the panel shows it: asked to be about to show, then its layout.
    std::optional<QList<MenuEntry>> menu() {
        const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        if (path.isEmpty()) return std::nullopt;
        const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
        if (!call(path, dbusmenu, QStringLiteral("AboutToShow"), {0})) return std::nullopt;
        const auto layout = call(path, dbusmenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (!layout || layout->arguments().size() < 2) return std::nullopt;
        QList<MenuEntry> entries;
        readLayout(layout->arguments().at(1).value<QDBusArgument>(), entries);
        return entries;
    }
    bool click(const MenuEntry& entry) {
        const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        return call(path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                    {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u})
            .has_value();
    }
    std::optional<MenuEntry> entryStartingWith(const QString& prefix) {
        const auto entries = menu();
        if (!entries) return std::nullopt;
        for (const MenuEntry& e : *entries)
            if (e.label.startsWith(prefix)) return e;
        return std::nullopt;
    }

    QThread watcherThread;
    std::unique_ptr<FakeWatcher> watcher;
    std::unique_ptr<QDBusConnection> panelBus;
    vt::test::FakeRecording recording;
    AppState state;
    std::unique_ptr<StatusItemController> controller;
    QString service;
};

} // namespace

TEST_F(StatusNotifierTest, RegistersWithThePanelShowsTheStateAndItsMenuPausesAndResumes) {
    controller = std::make_unique<StatusItemController>(recording, state);
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    StatusItem& item = controller->statusItem();
    item.setVisible(true);
    EXPECT_TRUE(vt::test::spinUntil([&] { return item.host() == StatusItem::Host::notifier; }));
    EXPECT_TRUE(item.isVisible());
    ASSERT_TRUE(vt::test::spinUntil([&] { return !watcher->items().isEmpty(); }, 20000))
        << "the item never registered with the watcher";
    service = watcher->items().first();
    EXPECT_EQ(toolTipTitle(), QStringLiteral("마이크 입력 크기"));
    const QByteArray recordingIcon = iconPixels();
    ASSERT_FALSE(recordingIcon.isEmpty());

    // The menu's pause item pauses; the icon and the tool tip follow the state.
    EXPECT_TRUE(entryStartingWith(QStringLiteral("회의록 범위 선택…"))) << "the range item rewinds here";
    const auto pause = entryStartingWith(QStringLiteral("녹음 일시정지 (버퍼 2분)"));
    ASSERT_TRUE(pause) << "no pause item in the panel's menu";
    ASSERT_TRUE(click(*pause));
    ASSERT_TRUE(vt::test::spinUntil([&] { return recording.pauses == 1; }));
    EXPECT_EQ(recording.userPaused, true);
    ASSERT_TRUE(vt::test::spinUntil([&] { return toolTipTitle() == QStringLiteral("일시정지"); }));
    EXPECT_NE(iconPixels(), recordingIcon);

    // ... and, followed, resumes.
    const auto resume = entryStartingWith(QStringLiteral("녹음 재개 (버퍼 2분)"));
    ASSERT_TRUE(resume) << "the menu did not follow the state";
    ASSERT_TRUE(click(*resume));
    ASSERT_TRUE(vt::test::spinUntil([&] { return recording.resumes == 1; }));
    EXPECT_EQ(recording.userPaused, false);
    ASSERT_TRUE(vt::test::spinUntil([&] { return iconPixels() == recordingIcon; }));

    // The panel going away leaves the item standing alone at the top right.
    panelBus->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    ASSERT_TRUE(vt::test::spinUntil([&] { return item.host() == StatusItem::Host::standalone; }, 20000));
    EXPECT_TRUE(item.isVisible());
}

// Signed out, the menu's first line tells why nothing records. A panel draws a disabled
// item in its own faint grey, so there the line is offered as an item that does nothing
// when clicked; what acts stays as it was.
TEST_F(StatusNotifierTest, ThePanelsMenuShowsTheSignedOutLineAsTextThatDoesNothing) {
    controller = std::make_unique<StatusItemController>(recording, state);
    state.setSignInRequired(true, std::nullopt);
    int signIns = 0;
    QObject::connect(controller.get(), &StatusItemController::signInRequested, controller.get(), [&] { ++signIns; });
    StatusItem& item = controller->statusItem();
    item.setVisible(true);
    ASSERT_TRUE(vt::test::spinUntil([&] { return !watcher->items().isEmpty(); }, 20000));
    service = watcher->items().first();

    const auto line = entryStartingWith(QStringLiteral("⚠️ 로그인해야 녹음이 시작됩니다"));
    ASSERT_TRUE(line) << "no signed-out line in the panel's menu";
    EXPECT_TRUE(line->enabled) << "the panel would draw it in its disabled grey";
    ASSERT_TRUE(click(*line));
    const auto signIn = entryStartingWith(QStringLiteral("Google 계정으로 로그인…"));
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIns, 0) << "the line itself acts";
    ASSERT_TRUE(click(*signIn));
    ASSERT_TRUE(vt::test::spinUntil([&] { return signIns == 1; }));
}

namespace {

// What the panel hears from the item's menu and icon: the signals a panel's menu follows.
class PanelListener : public QObject {
    Q_OBJECT
public:
    int layoutUpdates = 0;
    int newIcons = 0;
    // The labels the property updates carried, by item id.
    QHash<int, QString> labels;

public slots:
    void layoutUpdated(const QDBusMessage&) { ++layoutUpdates; }
    void newIcon(const QDBusMessage&) { ++newIcons; }
    void propertiesUpdated(const QDBusMessage& m) {
        const QDBusArgument updated = m.arguments().value(0).value<QDBusArgument>();
        updated.beginArray();
        while (!updated.atEnd()) {
            int id = 0;
            QVariantMap props;
            updated.beginStructure();
            updated >> id >> props;
            updated.endStructure();
            if (props.contains(QStringLiteral("label"))) labels[id] = props.value(QStringLiteral("label")).toString();
        }
        updated.endArray();
    }
};

} // namespace

// While the panel shows the menu the program goes on: the buffer grows and the level
// changes the icon many times a second. The open menu keeps its items and their ids (a
// click on one lands), the panel hears only of the title that changed, and the level icon
// reaches the panel at most once in its interval.
TEST_F(StatusNotifierTest, AnOpenMenuKeepsItsItemsAndTheLevelIconComesAtMostOnceInItsInterval) {
    controller = std::make_unique<StatusItemController>(recording, state);
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    std::vector<double> captures;
    QObject::connect(controller.get(), &StatusItemController::captureRequested, [&](double s) { captures.push_back(s); });
    StatusItem& item = controller->statusItem();
    item.setVisible(true);
    ASSERT_TRUE(vt::test::spinUntil([&] { return !watcher->items().isEmpty(); }, 20000))
        << "the item never registered with the watcher";
    service = watcher->items().first();
    const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    const auto opened = menu();
    ASSERT_TRUE(opened);
    std::optional<MenuEntry> pause, range;
    for (const MenuEntry& e : *opened) {
        if (e.label.startsWith(QStringLiteral("녹음 일시정지"))) pause = e;
        if (e.label.startsWith(QStringLiteral("회의록 범위 선택…"))) range = e;
    }
    ASSERT_TRUE(pause && range);
    EXPECT_TRUE(pause->label.contains(QStringLiteral("버퍼 2분)"))) << pause->label.toStdString();

    PanelListener panel;
    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    ASSERT_TRUE(panelBus->connect(service, path, dbusmenu, QStringLiteral("LayoutUpdated"), &panel,
                                  SLOT(layoutUpdated(QDBusMessage))));
    ASSERT_TRUE(panelBus->connect(service, path, dbusmenu, QStringLiteral("ItemsPropertiesUpdated"), &panel,
                                  SLOT(propertiesUpdated(QDBusMessage))));
    ASSERT_TRUE(panelBus->connect(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                                  QStringLiteral("NewIcon"), &panel, SLOT(newIcon(QDBusMessage))));
    // A round trip on the panel's connection: the match rules hold from here on.
    ASSERT_TRUE(property(QStringLiteral("Status")).isValid());

    recording.span = 152;
    QElapsedTimer clock;
    clock.start();
    // Longer than one interval of the level icon, so that it comes at least once.
    const int runMs = StatusItemController::notifierLevelIconIntervalMs + 700;
    for (int i = 0; clock.elapsed() < runMs || !panel.labels.contains(pause->id); ++i) {
        ASSERT_LT(clock.elapsed(), 20000) << "the panel never heard of the new title";
        recording.level(i % 2 ? 1.0f : 0.0f); // the bar's step moves with every report
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 took = clock.elapsed();
    // Whatever is still on its way arrives before the counts are read.
    ASSERT_TRUE(property(QStringLiteral("Status")).isValid());
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.labels.value(pause->id).contains(QStringLiteral("버퍼 2분 32초")))
        << panel.labels.value(pause->id).toStdString();
    EXPECT_EQ(panel.labels.size(), 1) << "only the title that changed is sent";
    EXPECT_EQ(panel.layoutUpdates, 0) << "the open menu's items were built afresh";
    EXPECT_LE(panel.newIcons, took / StatusItemController::notifierLevelIconIntervalMs + 1) << "in " << took << " ms";
    EXPECT_GE(panel.newIcons, 1) << "the icon still follows the level";

    // The panel asks again before it shows the menu: the same items, the same ids.
    const auto again = menu();
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), opened->size());
    for (qsizetype i = 0; i < again->size(); ++i) EXPECT_EQ(again->at(i).id, opened->at(i).id) << i;
    EXPECT_EQ(panel.layoutUpdates, 0);
    // A click on the range item the panel showed from the first lands.
    ASSERT_TRUE(click(*range));
    ASSERT_TRUE(vt::test::spinUntil([&] { return !captures.empty(); }));
    EXPECT_EQ(captures.front(), 152);
}

// Hidden (the manual-only mode), the item answers for the panel it would go to: the texts
// that teach the rewind name the click this panel passes, not the drag. Shown there, the
// panel is given the icon drawn at the sizes it draws, up to a large one, not one small
// image to scale up.
TEST_F(StatusNotifierTest, AHiddenItemTellsThePanelsGestureAndThePanelGetsTheIconAtItsSizes) {
    controller = std::make_unique<StatusItemController>(recording, state);
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    StatusItem& item = controller->statusItem();
    item.setVisible(false);
    EXPECT_TRUE(vt::test::spinUntil([&] { return state.rewindGesture() == RewindGesture::click; }));
    EXPECT_EQ(item.host(), StatusItem::Host::none);
    EXPECT_FALSE(item.passesPointer());

    item.setVisible(true);
    ASSERT_EQ(item.host(), StatusItem::Host::notifier);
    ASSERT_TRUE(vt::test::spinUntil([&] { return !watcher->items().isEmpty(); }, 20000))
        << "the item never registered with the watcher";
    service = watcher->items().first();
    const QList<int> widths = iconWidths();
    for (const int size : {22, 32, 64}) EXPECT_TRUE(widths.contains(size)) << size;
    EXPECT_EQ(state.rewindGesture(), RewindGesture::click);
}

// The item asks whether a panel takes it without waiting on the answer: while the panel
// holds it back the program's events run and the item has no host yet (it would stand
// alone after a blocking call gave up); once the panel answers, the item goes to it.
TEST_F(StatusNotifierTest, TheItemAsksForThePanelWithoutWaitingOnIt) {
    watcher->hold(true);
    controller = std::make_unique<StatusItemController>(recording, state);
    state.setSignInRequired(false, QStringLiteral("kim@quarnix.example"));
    StatusItem& item = controller->statusItem();
    item.setVisible(true);
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    ASSERT_TRUE(vt::test::spinUntil([&] { return ran; }));
    EXPECT_EQ(item.host(), StatusItem::Host::none) << "the item went elsewhere before the panel answered";
    watcher->hold(false);
    ASSERT_TRUE(vt::test::spinUntil([&] { return item.host() == StatusItem::Host::notifier; }));
    ASSERT_TRUE(vt::test::spinUntil([&] { return !watcher->items().isEmpty(); }, 20000))
        << "the item never registered with the watcher";
}

#include "StatusNotifierTests.moc"
