/*
 * Asks the file manager on the session bus to select the file, without blocking, and opens the
 * parent folder instead when there is no bus or the call fails. `notShown` runs after that
 * fallback: before `reveal` returns when there is no bus, later from the event loop when the call
 * fails.
 */
#include "Platform/System/FileManager.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vt {

namespace {

void openFolder(const QString& path) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
        DebugLog::shared().record(QStringLiteral("파일 관리자를 열지 못함"));
}

} // namespace

void FileManager::reveal(const QString& path, std::function<void()> notShown) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        if (notShown) notShown();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QString::fromLatin1(service), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, not paths: a file named `a b.wav` goes out ending in `a%20b.wav`.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a bus that starts the file manager first may take a while.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path, notShown](QDBusPendingCallWatcher* w) {
        if (w->isError()) {
            openFolder(path);
            if (notShown) notShown();
        }
        // Nothing else owns the watcher, and its own signal is still running here, so deletion
        // waits.
        w->deleteLater();
    });
}

} // namespace vt
