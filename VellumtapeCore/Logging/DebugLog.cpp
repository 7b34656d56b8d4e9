/*
 * Keeps recent messages in memory under a lock and, when forwarding is on, passes each one to
 * syslog as well. record() and trace() both go through append(), which stamps, stores and prunes
 * before it forwards. exportText() turns a snapshot from entries() into text with Korean times.
 */
#include "VellumtapeCore/Logging/DebugLog.h"

#include "VellumtapeCore/Support/KoreaTime.h"

#include <cstdio>
#include <syslog.h>

namespace vt {

DebugLog& DebugLog::shared() {
    // Never deleted, so code that logs while statics are being destroyed still finds a live
    // object.
    static DebugLog* instance = new DebugLog();
    return *instance;
}

DebugLog::DebugLog(Clock clock, QString subsystemName, bool forwardToSystemLog)
    : clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      subsystem_(std::move(subsystemName)), forward_(forwardToSystemLog) {}

void DebugLog::record(const QString& message) { append(message, message, LOG_NOTICE); }

void DebugLog::trace(const QString& message) {
    // The mark is only in the stored text; syslog tells traces apart by level.
    append(QStringLiteral("· ") + message, message, LOG_DEBUG);
}

void DebugLog::append(const QString& stored, const QString& plain, int level) {
    const QDateTime now = clock_();
    {
        std::lock_guard guard(lock_);
        entries_.append(Entry{now, stored});
        const QDateTime cutoff = now.addSecs(-retention);
        // Counts from the oldest entry and stops at the first one not before the cutoff; an entry
        // exactly `retention` seconds old stays.
        qsizetype firstKept = 0;
        while (firstKept < entries_.size() && entries_.at(firstKept).timestamp < cutoff) ++firstKept;
        if (firstKept > 0) entries_.remove(0, firstKept);
        if (entries_.size() > maxEntries) entries_.remove(0, entries_.size() - maxEntries);
    }
    if (forward_) {
        static std::once_flag opened;
        // openlog() may keep the pointer rather than a copy, so the bytes must outlive the call.
        // The first forwarding instance sets the name for the whole process.
        static QByteArray ident;
        std::call_once(opened, [this] {
            ident = subsystem_.toUtf8();
            openlog(ident.constData(), LOG_PID, LOG_USER);
        });
        // The message is an argument, not the format, so a % in it stays literal.
        syslog(level, "[debug] %s", plain.toUtf8().constData());
        static const bool toStderr = qEnvironmentVariableIsSet("VELLUMTAPE_LOG_STDERR");
        if (toStderr) fprintf(stderr, "vellumtape: %s\n", plain.toUtf8().constData());
    }
}

QList<DebugLog::Entry> DebugLog::entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}

QString DebugLog::systemLogCommand() {
    return QStringLiteral("journalctl --since \"1 hour ago\" -t %1").arg(QString::fromLatin1(subsystem));
}

QString DebugLog::exportText(const QStringList& header) const {
    // One copy serves the count, the range and the lines, so they agree while other threads log.
    const QList<Entry> copy = entries();
    const auto format = [](const QDateTime& t) {
        return inKoreaTime(t).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    };
    QStringList lines = header;
    lines.append(QStringLiteral("로그 항목 %1개 (최근 %2분)").arg(copy.size()).arg(retention / 60));
    if (!copy.isEmpty())
        lines.append(QStringLiteral("구간 %1 ~ %2 (KST)").arg(format(copy.first().timestamp), format(copy.last().timestamp)));
    lines.append(QString());
    if (copy.isEmpty()) {
        lines.append(QStringLiteral("(링이 비어 있습니다 — 앱을 재시작했다면 시스템 로그를 보세요:"));
        lines.append(QStringLiteral(" ") + systemLogCommand() + QStringLiteral(")"));
    } else {
        for (const auto& e : copy) lines.append(format(e.timestamp) + QStringLiteral("  ") + e.message);
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace vt
