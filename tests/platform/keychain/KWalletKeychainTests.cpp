#include "VellumtapeCore/Accounts/CredentialStore.h"
#include "Platform/Keychain/KeychainStore.h"
#include "tests/support/Await.h"
#include "tests/support/TestHome.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vt;
using vt::test::await;

namespace {

// KDE's wallet daemon as Plasma 5 runs it on the session bus (org.kde.kwalletd5,
// /modules/kwalletd5, interface org.kde.KWallet), for the calls the keychain library and
// the program make. `open` answers as KWallet does when its user cancels the "create
// wallet" wizard or the unlock: -1. Every open is counted: each is a question to the user.
// As kwalletd, an open wallet answers keyDoesNotExist from the digests it read when it was
// opened: an item written since reads as absent until the wallet is closed.
class FakeKWallet : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWallet")
public:
    QStringList walletNames;               // wallets that exist
    QMap<QString, QString> items;          // "folder/key" → value, in the wallet
    bool userCancels = true;               // the wizard or unlock is cancelled
    int opens = 0;
    QSet<QString> openWallets;
    QSet<QString> writtenWhileOpen;        // "folder/key"
    QMap<QString, QByteArray> streams;     // "folder/key" → bytes, stored as a stream

public slots:
    bool isEnabled() { return true; }
    QString networkWallet() { return QStringLiteral("kdewallet"); }
    QString localWallet() { return QStringLiteral("kdewallet"); }
    QStringList wallets() { return walletNames; }
    bool folderDoesNotExist(const QString& wallet, const QString& folder) {
        if (!walletNames.contains(wallet)) return true;
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            if (it.key().startsWith(folder + u'/')) return false;
        return true;
    }
    bool keyDoesNotExist(const QString& wallet, const QString& folder, const QString& key) {
        const QString item = folder + u'/' + key;
        return !walletNames.contains(wallet) || !items.contains(item) || writtenWhileOpen.contains(item);
    }
    int open(const QString& wallet, qlonglong, const QString&) {
        ++opens;
        if (userCancels) return -1;
        if (!walletNames.contains(wallet)) walletNames << wallet;
        openWallets << wallet;
        return 7;
    }
    bool isOpen(int handle) { return handle == 7; }
    bool isOpen(const QString& wallet) { return openWallets.contains(wallet); }
    int close(int, bool, const QString&) { return 0; }
    int entryType(int, const QString& folder, const QString& key, const QString&) {
        if (streams.contains(folder + u'/' + key)) return 2; // a stream of bytes
        return items.contains(folder + u'/' + key) ? 1 : 0; // 1: a password, 0: unknown
    }
    bool hasEntry(int, const QString& folder, const QString& key, const QString&) {
        return items.contains(folder + u'/' + key);
    }
    QByteArray readEntry(int, const QString& folder, const QString& key, const QString&) {
        return streams.value(folder + u'/' + key);
    }
    int writeEntry(int, const QString& folder, const QString& key, const QByteArray& value, int, const QString&) {
        return storeStream(folder + u'/' + key, value);
    }
    int writeEntry(int, const QString& folder, const QString& key, const QByteArray& value, const QString&) {
        return storeStream(folder + u'/' + key, value);
    }
    QString readPassword(int, const QString& folder, const QString& key, const QString&) {
        return items.value(folder + u'/' + key);
    }
    int writePassword(int, const QString& folder, const QString& key, const QString& value, const QString&) {
        items.insert(folder + u'/' + key, value);
        writtenWhileOpen << folder + u'/' + key;
        return 0;
    }
    int removeEntry(int, const QString& folder, const QString& key, const QString&) {
        items.remove(folder + u'/' + key);
        streams.remove(folder + u'/' + key);
        return 0;
    }

private:
    int storeStream(const QString& item, const QByteArray& value) {
        items.insert(item, QString());
        streams.insert(item, value);
        writtenWhileOpen << item;
        return 0;
    }
};

// A session bus of its own, with the fake wallet on it.
class PrivateBus {
public:
    PrivateBus() {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        if (!daemon.waitForStarted(10000)) return;
        vt::test::spinUntil([&] { return daemon.canReadLine() || daemon.state() != QProcess::Running; }, 20000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-kwallet"));
        daemon.terminate();
        daemon.waitForFinished(10000);
    }
    QProcess daemon;
    QString address;
};

} // namespace

// Run by the test below in a child process on the private bus, in a Plasma 5 session.
TEST(KWalletChild, AWalletThatDoesNotExistIsAskedForOnlyWhenAnItemIsStored) {
    if (qEnvironmentVariable("VT_KWALLET_CHILD") != QLatin1String("1")) GTEST_SKIP() << "only as a child process";
    KeychainStore store;
    const QString phase = qEnvironmentVariable("VT_KWALLET_PHASE");
    if (phase == QLatin1String("fresh")) {
        // The start's reads and a sign-out's deletes: no question, nothing refused.
        EXPECT_EQ(await(store.read("google-refresh-token")), std::nullopt);
        await(store.remove("google-email"));
        EXPECT_EQ(CredentialStore::refusal(), std::nullopt);
        // The first item stored asks; the user cancels: refused, and said to be KDE's wallet.
        EXPECT_FALSE(await(store.write("google-refresh-token", "1//value")));
        ASSERT_TRUE(CredentialStore::refusal());
        EXPECT_EQ(CredentialStore::refusal()->keychain, KeychainKind::kdeWallet);
    } else if (phase == QLatin1String("stores")) {
        // The first sign-in makes the wallet and stores into it; what it stored reads back
        // in the same run, while the wallet is still open.
        EXPECT_TRUE(await(store.write("google-refresh-token", "1//stored")));
        EXPECT_EQ(await(store.read("google-refresh-token")), QStringLiteral("1//stored"));
        EXPECT_EQ(CredentialStore::refusal(), std::nullopt);
    } else {
        // A wallet that holds the item but is not opened for the program: the read asks,
        // and the refusal is known for the start to tell.
        EXPECT_EQ(await(store.read("google-refresh-token")), std::nullopt);
        ASSERT_TRUE(CredentialStore::refusal());
        EXPECT_EQ(CredentialStore::refusal()->keychain, KeychainKind::kdeWallet);
    }
}

// On Plasma the keychain library keeps the secrets in KWallet, whose first open on a fresh
// profile is its "create wallet" wizard. The program's start must not raise it (nor wait
// on it): a wallet that does not hold the item is not opened to read or delete it. The
// wizard comes with the first item stored, and its Cancel is a refusal the program tells.
TEST(KWalletKeychain, OnlyAStoreOpensTheWalletAndACancelledOneIsARefusal) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    const struct {
        const char* phase;
        QStringList wallets;
        bool userCancels;
        int opens; // questions put to the user
    } cases[] = {
        {"fresh", {}, true, 1},
        {"holds the item", {QStringLiteral("kdewallet")}, true, 1},
        {"stores", {}, false, 3}, // the library opens it again to write and to read: an open wallet asks nothing more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        vt::test::TestHome home;
        PrivateBus bus;
        ASSERT_FALSE(bus.address.isEmpty());
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address, QStringLiteral("fake-kwallet"));
        ASSERT_TRUE(connection.isConnected());
        FakeKWallet wallet;
        wallet.walletNames = c.wallets;
        wallet.userCancels = c.userCancels;
        if (!c.wallets.isEmpty()) wallet.items.insert(QStringLiteral("com.vellumtape.app/google-refresh-token"), "1//kept");
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/modules/kwalletd5"), &wallet, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(QStringLiteral("org.kde.kwalletd5")));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
        env.insert("XDG_CURRENT_DESKTOP", "KDE");
        env.insert("KDE_SESSION_VERSION", "5");
        env.insert("VT_KWALLET_CHILD", "1");
        env.insert("VT_KWALLET_PHASE", c.phase == QLatin1String("holds the item") ? "holds" : c.phase);
        env.insert("VELLUMTAPE_LOG_STDERR", "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=KWalletChild.AWalletThatDoesNotExistIsAskedForOnlyWhenAnItemIsStored"});
        // The fake answers on this thread's event loop while the child runs.
        ASSERT_TRUE(vt::test::spinUntil([&] { return child.state() == QProcess::NotRunning; }, 120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        EXPECT_EQ(wallet.opens, c.opens) << out.toStdString();
        EXPECT_FALSE(out.contains("1//value"));
    }
}

#include "KWalletKeychainTests.moc"
