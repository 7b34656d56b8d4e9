/*
 * Hands a web address to the desktop, preferring xdg-open and falling back to Qt when it is not
 * found. The plain form reports whether something could be started; the watched form follows the
 * process and passes its result to a callback, which openInDesktopOrTell narrows to failures.
 */
#include "Vellumtape/Auth/DesktopOpener.h"

#include "VellumtapeCore/Logging/DebugLog.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace vt {

bool openInDesktop(const QUrl& url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // True here means that the process started, not that a browser took the address.
    if (!opener.isEmpty() && QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)})) return true;
    if (QDesktopServices::openUrl(url)) return true;
    DebugLog::shared().record(QStringLiteral("브라우저를 열지 못했습니다"));
    return false;
}

void openInDesktop(const QUrl& url, std::function<void(bool opened)> settled, const QString& opener) {
    const QString program = opener.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : opener;
    if (program.isEmpty()) {
        const bool opened = QDesktopServices::openUrl(url);
        if (!opened) DebugLog::shared().record(QStringLiteral("브라우저를 열지 못했습니다: 여는 프로그램이 없습니다"));
        // On this path the callback runs before the function returns.
        if (settled) settled(opened);
        return;
    }
    // The process object lives until the opener ends (a browser it waits for may run long
    // after the sign-in); it has no parent, so quitting never kills a browser with it.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Shared, because both signal handlers below hold a copy of finish and must see the same
    // callback.
    auto tell = std::make_shared<std::function<void(bool)>>(std::move(settled));
    auto finish = [process, tell](bool opened, const QString& why) {
        if (!opened) DebugLog::shared().record(QStringLiteral("브라우저를 열지 못했습니다: ") + why);
        if (*tell) {
            // Taken out and cleared before the call, so a second finish finds nothing left to
            // tell.
            const auto once = std::move(*tell);
            *tell = nullptr;
            once(opened);
        }
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // A process that failed to start emits no finished signal, so it is settled here. A crash
        // does emit it and is settled below.
        if (error == QProcess::FailedToStart) finish(false, process->errorString());
    });
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        // An exit code of 4, or a crash, counts as not opened.
        const bool clean = status == QProcess::NormalExit && code == 0;
        finish(clean, clean ? QString() : QStringLiteral("여는 프로그램이 실패로 끝남 (%1)").arg(code));
    });
    // Started after both connections, so an immediate failure is not missed.
    process->start();
}

void openInDesktopOrTell(const QUrl& url, std::function<void()> failed) {
    openInDesktop(url, [failed = std::move(failed)](bool opened) {
        if (!opened && failed) failed();
    });
}

} // namespace vt
