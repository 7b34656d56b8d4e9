#include "Platform/Keychain/KWalletPresence.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <qcorosignal.h>

#include <memory>

namespace vt {
namespace {

// The daemon starts on the first call (D-Bus activation): long enough for that, short
// enough that nothing visible waits on a daemon that hangs.
constexpr int callTimeoutMs = 3000;

// How long the user may take over the wallet's wizard or unlock.
constexpr int questionTimeoutMs = 10 * 60 * 1000;

QCoro::Task<std::optional<QDBusMessage>> call(QString service, QString method, QVariantList arguments,
                                              int timeoutMs = callTimeoutMs) {
    const QString path = QStringLiteral("/modules/") + service.section(QLatin1Char('.'), -1);
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.kde.KWallet"), method);
    message.setArguments(arguments);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return std::nullopt;
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, timeoutMs));
    if (!watcher->isFinished()) co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) co_return std::nullopt;
    co_return reply;
}

// The wallet that holds network passwords, the one the keychain library uses.
QCoro::Task<std::optional<QString>> networkWallet(QString service) {
    const QString method = QString::fromLatin1("networkWallet");
    const QVariantList none;
    const auto reply = co_await call(service, method, none);
    if (!reply) co_return std::nullopt;
    co_return reply->arguments().constFirst().toString();
}

} // namespace

std::optional<QString> KWalletPresence::daemonService() {
    // As the keychain library chooses: KWallet where the session says it is Plasma.
    if (qgetenv("XDG_CURRENT_DESKTOP") != "KDE") return std::nullopt;
    const QByteArray version = qgetenv("KDE_SESSION_VERSION");
    if (version == "5") return QStringLiteral("org.kde.kwalletd5");
    if (version == "6") return QStringLiteral("org.kde.kwalletd6");
    return std::nullopt;
}

QCoro::Task<std::optional<bool>> KWalletPresence::mayHold(QString folder, QString key) {
    const std::optional<QString> service = daemonService();
    if (!service) co_return std::nullopt;
    // (Literals and braced lists stay out of the awaited expressions: GCC 12 fails on them.)
    const QString keyDoesNotExist = QString::fromLatin1("keyDoesNotExist");
    const QString isOpen = QString::fromLatin1("isOpen");
    const auto wallet = co_await networkWallet(*service);
    if (!wallet) co_return std::nullopt;
    // An open wallet puts no question, and only a closed one answers keyDoesNotExist truly: an
    // open one goes by the digests it read when it was opened, so an item stored since (a
    // sign-in into a wallet made a moment ago) would read as absent until it is closed again.
    QVariantList name;
    name << *wallet;
    const auto open = co_await call(*service, isOpen, name);
    if (!open || open->arguments().constFirst().metaType() != QMetaType::fromType<bool>() ||
        open->arguments().constFirst().toBool())
        co_return std::nullopt;
    QVariantList item;
    item << *wallet << folder << key;
    const auto absent = co_await call(*service, keyDoesNotExist, item);
    if (!absent || absent->arguments().constFirst().metaType() != QMetaType::fromType<bool>()) co_return std::nullopt;
    co_return !absent->arguments().constFirst().toBool();
}

QCoro::Task<std::optional<bool>> KWalletPresence::openForStore(QString application, qlonglong window) {
    const std::optional<QString> service = daemonService();
    if (!service) co_return std::nullopt;
    const QString open = QString::fromLatin1("open");
    const auto wallet = co_await networkWallet(*service);
    if (!wallet) co_return std::nullopt;
    QVariantList arguments;
    arguments << *wallet << window << application;
    const auto handle = co_await call(*service, open, arguments, questionTimeoutMs);
    if (!handle) co_return std::nullopt;
    co_return handle->arguments().constFirst().toInt() >= 0;
}

} // namespace vt
