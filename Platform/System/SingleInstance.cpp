#include "System/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <memory>

namespace vt {

namespace {
// A full path in the user's own runtime folder (0700). A bare name would land in the shared
// temporary folder, where another local user could listen first and keep us from starting.
QString socketPath(const QString& key) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + key + QStringLiteral(".socket");
}
} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), name_(socketPath(key)) {}

bool SingleInstance::claim(const QString& hotkey) {
    if (name_.isEmpty()) return true; // no private folder for the socket: cannot guard; run anyway
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        probe.write(hotkey.isEmpty() ? QByteArray("activate\n") : "hotkey " + hotkey.toUtf8() + '\n');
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
            // One line: "activate", or "hotkey NAME". A start that says nothing (an older
            // copy) only activates.
            auto said = std::make_shared<bool>(false);
            auto take = [this, socket, said] {
                while (!*said && socket->canReadLine()) {
                    *said = true;
                    const QString line = QString::fromUtf8(socket->readLine(256)).trimmed();
                    if (line.startsWith(QLatin1String("hotkey ")))
                        emit hotkeyRequested(line.mid(7).trimmed());
                    else
                        emit anotherInstanceStarted();
                }
            };
            connect(socket, &QLocalSocket::readyRead, this, take);
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, said, take] {
                take();
                if (!*said) {
                    *said = true;
                    emit anotherInstanceStarted();
                }
                socket->deleteLater();
            });
        }
    });
    return true;
}

} // namespace vt
