#include "Platform/System/SingleInstance.h"

#include "Platform/System/WindowActivation.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <memory>
#include <optional>

namespace vt {

namespace {
// A message is one short line: a few hundred bytes at most for a hot-key name.
constexpr qint64 messageLimit = 4096;

// A full path in the user's own runtime folder (0700). A bare name would land in the shared
// temporary folder, where another local user could listen first and keep us from starting.
QString socketPath(const QString& key) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + key + QStringLiteral(".socket");
}
} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), name_(socketPath(key)) {}

bool SingleInstance::claim(const QString& hotkey, const QByteArray& activationToken) {
    if (name_.isEmpty()) return true; // no private folder for the socket: cannot guard; run anyway
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        QByteArray line = hotkey.isEmpty() ? QByteArray("activate") : "hotkey " + hotkey.toUtf8();
        if (WindowActivation::isToken(activationToken)) line += " token=" + activationToken;
        probe.write(line + '\n');
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return false;
    }
    QLocalServer::removeServer(name_); // a stale socket of a crashed run
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) return true; // cannot guard; run anyway
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (auto* socket = server_->nextPendingConnection()) {
            // One line: "activate", or "hotkey NAME", each with the launch's token or not. Only a whole line of at most
            // messageLimit bytes is acted on, then the connection closes; a longer message
            // is dropped with its connection, and no more of it is held than the limit.
            socket->setReadBufferSize(messageLimit);
            auto done = std::make_shared<bool>(false);
            // The request is acted on from the event loop, after the connection is closed:
            // an action may run a dialog's nested loop, in which the sender's disconnect
            // deletes this socket, so nothing of the socket may be used after it.
            QPointer<QLocalSocket> guarded(socket);
            auto take = [this, guarded, done] {
                if (*done || !guarded) return;
                const qsizetype end = guarded->peek(messageLimit).indexOf('\n');
                if (end < 0 && guarded->bytesAvailable() < messageLimit) return;
                *done = true;
                const std::optional<QString> line =
                    end >= 0 ? std::optional<QString>(QString::fromUtf8(guarded->read(end)).trimmed()) : std::nullopt;
                guarded->abort();
                guarded->deleteLater();
                if (!line) return;
                QMetaObject::invokeMethod(
                    this,
                    [this, line = *line] {
                        // "activate [token=T]" or "hotkey NAME [token=T]": the token of the
                        // user's action that started the other copy, for the window it opens.
                        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                        if (!words.isEmpty() && words.last().startsWith(QLatin1String("token=")))
                            WindowActivation::offerToken(words.takeLast().mid(6).toUtf8());
                        if (words.value(0) == QLatin1String("hotkey"))
                            emit hotkeyRequested(words.mid(1).join(QLatin1Char(' ')));
                        else
                            emit anotherInstanceStarted();
                    },
                    Qt::QueuedConnection);
            };
            connect(socket, &QLocalSocket::readyRead, this, take);
            connect(socket, &QLocalSocket::disconnected, this, [guarded, take] {
                take();
                if (guarded) guarded->deleteLater();
            });
            take(); // what arrived with the connection
        }
    });
    return true;
}

} // namespace vt
