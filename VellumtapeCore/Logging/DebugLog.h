#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace vt {

// The process-wide diagnostic log: the last hour of lines (at most 5000) in memory,
// each line also forwarded at once to the system log (syslog/journald, identifier
// "com.vellumtape.app", category "debug"). Never log a token, secret or code.
class DebugLog {
public:
    struct Entry {
        QDateTime timestamp;
        QString message;
    };
    using Clock = std::function<QDateTime()>;

    static constexpr const char* subsystem = "com.vellumtape.app";
    static constexpr int retention = 3600; // seconds
    static constexpr int maxEntries = 5000;

    static DebugLog& shared();

    explicit DebugLog(Clock clock = {}, QString subsystemName = QString::fromLatin1(subsystem),
                      bool forwardToSystemLog = true);

    void record(const QString& message);
    void trace(const QString& message);
    QString exportText(const QStringList& header) const;
    QList<Entry> entries() const;

    // The command that shows this program's lines in the system log.
    static QString systemLogCommand();

private:
    void append(const QString& stored, const QString& plain, int level);

    Clock clock_;
    QString subsystem_;
    bool forward_;
    mutable std::mutex lock_;
    QList<Entry> entries_;
};

} // namespace vt
