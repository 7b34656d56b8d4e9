#include "Platform/StatusItem/NotifierHosts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace vt {

NotifierHosts::NotifierHosts(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        known_ = true;
        return;
    }
    auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // The watcher announces itself before its host registers: asked once it settled.
        QTimer::singleShot(200, this, [this] { ask(); });
    });
    ask();
}

void NotifierHosts::ask() {
    const QString service = QString::fromLatin1(watcherService);
    QDBusMessage get = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << service << QStringLiteral("IsStatusNotifierHostRegistered");
    // A watcher that runs counts, not one the bus could start for the question.
    get.setAutoStartService(false);
    const quint64 question = ++asked_;
    // One that does not answer soon counts as none: the item then stands alone.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, question] {
        pending->deleteLater();
        if (question != asked_) return;
        const QDBusMessage reply = pending->reply();
        available_ = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                     reply.arguments().first().value<QDBusVariant>().variant().toBool();
        known_ = true;
        emit answered();
    });
}

} // namespace vt
