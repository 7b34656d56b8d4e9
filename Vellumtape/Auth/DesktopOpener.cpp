#include "Auth/DesktopOpener.h"

#include "Logging/DebugLog.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace vt {

bool openInDesktop(const QUrl& url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty() && QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)})) return true;
    if (QDesktopServices::openUrl(url)) return true;
    DebugLog::shared().record(QStringLiteral("브라우저를 열지 못했습니다"));
    return false;
}

} // namespace vt
