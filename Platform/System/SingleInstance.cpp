#include "System/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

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

bool SingleInstance::claim() {
    if (name_.isEmpty()) return true; // no private folder for the socket: cannot guard; run anyway
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
        probe.write("activate\n");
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
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            emit anotherInstanceStarted();
        }
    });
    return true;
}

} // namespace vt
