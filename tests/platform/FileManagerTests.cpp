// Showing a saved file: the file manager on the session bus is asked to select it; without
// one the folder opens instead.
#include "Platform/System/FileManager.h"
#include "tests/support/Await.h"

#include <QDBusConnection>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vt;

namespace {

// The file manager's side of the call, as a desktop's file manager answers it.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

} // namespace

TEST(FileManager, TheFileManagerOnTheBusSelectsTheSavedFile) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus (run through scripts/run-tests)";
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(FileManager::service)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("회의 1.m4a"));
    int notShown = 0;
    FileManager::reveal(path, [&] { ++notShown; });
    EXPECT_TRUE(vt::test::spinUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
    bus.unregisterService(QString::fromLatin1(FileManager::service));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));

    // Nobody answers: the caller hears that the file was not shown.
    FileManager::reveal(path, [&] { ++notShown; });
    EXPECT_TRUE(vt::test::spinUntil([&] { return notShown == 1; }));
    EXPECT_EQ(manager.shown.size(), 1);
}

#include "FileManagerTests.moc"
