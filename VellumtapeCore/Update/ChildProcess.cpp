#include "VellumtapeCore/Update/ChildProcess.h"

#include <QProcess>

#include <qcoroprocess.h>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace vt {

QString ChildProcess::Result::failureText() const {
    if (!started) return startError;
    if (timedOut) return QStringLiteral("시간 초과");
    const QString text = QString::fromUtf8(err).trimmed();
    if (!text.isEmpty()) return text;
    return crashed ? QStringLiteral("비정상 종료") : QStringLiteral("종료 코드 %1").arg(exitCode);
}

QCoro::Task<ChildProcess::Result> ChildProcess::run(QString program, QStringList arguments,
                                                    QProcessEnvironment environment, int timeoutMs) {
    std::unique_ptr<QProcess, void (*)(QProcess*)> process(new QProcess(), [](QProcess* p) { p->deleteLater(); });
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that a time-out also ends what the tool started (a shell's
    // children, git's transport helpers).
    process->setChildProcessModifier([] { ::setsid(); });

    Result result;
    // Starting is quick (fork and exec; a missing program is told at once); the wait for
    // the end is the long part and does not block.
    process->start(QIODevice::ReadOnly);
    result.started = process->waitForStarted(10000);
    if (!result.started) {
        result.startError = process->errorString();
        co_return result;
    }
    const qint64 pid = process->processId();
    auto finished = qCoro(*process).waitForFinished(timeoutMs);
    if (!co_await std::move(finished)) {
        result.timedOut = true;
        if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
        process->kill();
        auto reaped = qCoro(*process).waitForFinished(5000);
        co_await std::move(reaped);
    }
    result.out = process->readAllStandardOutput();
    result.err = process->readAllStandardError();
    result.crashed = process->exitStatus() == QProcess::CrashExit;
    result.exitCode = process->exitCode();
    co_return result;
}

} // namespace vt
