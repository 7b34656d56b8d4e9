#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

namespace vt {

// Runs a command-line tool as a child process without blocking the caller's thread, with
// a time limit: past it the child and everything it started (its own process group) are
// killed. Standard output and standard error are collected.
struct ChildProcess {
    struct Result {
        bool started = false;
        bool timedOut = false;
        bool crashed = false;
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        QString startError;
        bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
        // Standard error trimmed, or why the child did not run to a clean end.
        QString failureText() const;
    };
    static QCoro::Task<Result> run(QString program, QStringList arguments, QProcessEnvironment environment,
                                   int timeoutMs);
};

} // namespace vt
