/*
 * Runs one archive move on a pool thread while the object's own state stays on the main thread.
 * start() and resumePending() both end in run(), the first after storing the roots and destination
 * as JSON, the second after reading them back. The worker builds its own store from copied values
 * and posts progress and the outcome back. running_ is read and written without a lock, so the
 * public calls belong on the main thread too.
 */
#include "VellumtapeCore/Stores/ArchiveRelocation.h"

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Stores/ArchiveSettings.h"
#include "VellumtapeCore/Stores/ArchiveStore.h"
#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"
#include "VellumtapeCore/Support/MainThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>

namespace vt {

ArchiveRelocation::ArchiveRelocation(Preferences& prefs, ArchiveSettings& settings, QObject* parent)
    : QObject(parent), prefs_(prefs), settings_(settings) {}

bool ArchiveRelocation::start(const ArchiveStore& from, const QString& destination) {
    if (running_) return false;
    QJsonObject record;
    if (from.configured()) record.insert(QStringLiteral("configured"), *from.configured());
    record.insert(QStringLiteral("fallback"), from.fallback());
    record.insert(QStringLiteral("earlier"), QJsonArray::fromStringList(from.earlierRoots()));
    record.insert(QStringLiteral("destination"), destination);
    // Stored and synced before run() queues the worker, so no file moves before the record of the
    // move exists.
    prefs_.set(QString::fromLatin1(pendingKey), QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    prefs_.sync();
    run(from.configured(), from.fallback(), from.earlierRoots(), destination);
    return true;
}

bool ArchiveRelocation::resumePending() {
    if (running_) return false;
    const auto stored = prefs_.stringValue(QString::fromLatin1(pendingKey));
    if (!stored) return false;
    // Text that is not a JSON object parses to an empty one, so damaged records land in the branch
    // below and are dropped instead of being retried at each start.
    const QJsonObject record = QJsonDocument::fromJson(stored->toUtf8()).object();
    const QString destination = record.value(QStringLiteral("destination")).toString();
    const QString fallback = record.value(QStringLiteral("fallback")).toString();
    if (destination.isEmpty() || fallback.isEmpty()) {
        prefs_.remove(QString::fromLatin1(pendingKey));
        return false;
    }
    std::optional<QString> configured;
    if (const QString c = record.value(QStringLiteral("configured")).toString(); !c.isEmpty()) configured = c;
    QStringList earlier;
    for (const QJsonValue& v : record.value(QStringLiteral("earlier")).toArray())
        if (!v.toString().isEmpty()) earlier << v.toString();
    DebugLog::shared().record(QStringLiteral("보관분 옮기기 이어서 진행: → ") + destination);
    run(configured, fallback, earlier, destination);
    return true;
}

void ArchiveRelocation::run(const std::optional<QString>& configured, const QString& fallback,
                            const QStringList& earlier, const QString& destination) {
    running_ = true;
    progress_ = {0, 0};
    // The guard is copied into the worker's jobs and asked only back on the main thread.
    const LifetimeGuard alive(this);
    // Everything the worker needs is captured by value, because the caller's store may be gone
    // before the job runs.
    QThreadPool::globalInstance()->start([this, alive, configured, fallback, earlier, destination] {
        std::optional<QString> error;
        try {
            ArchiveStore(configured, fallback, earlier).relocate(destination, {}, [this, alive](int done, int total) {
                postToMain([this, alive, done, total] {
                    if (!alive) return;
                    progress_ = {done, total};
                    emit progressChanged(done, total);
                });
            });
        } catch (const Error& e) {
            // Both handlers turn the exception into text, since one that escaped a pool job would
            // end the process.
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        postToMain([this, alive, error, configured, earlier, destination] {
            if (!alive) return;
            // Cleared before finished() is emitted, so a slot may start the next move at once. The
            // record goes after a failure as well, so a failed move is not resumed. If the object
            // died first, the guard returns above and the record stays for resumePending().
            running_ = false;
            prefs_.remove(QString::fromLatin1(pendingKey));
            if (!error) {
                // Every earlier root was emptied into the destination: it need not be read any more.
                QStringList emptied = earlier;
                if (configured) emptied << *configured;
                for (const QString& root : emptied)
                    if (root != destination) settings_.forgetEarlierLocation(root);
                DebugLog::shared().record(QStringLiteral("보관분 옮기기 끝: → ") + destination);
            } else {
                DebugLog::shared().record(QStringLiteral("보관분 옮기기 실패: ") + *error);
            }
            emit finished(error);
        });
    });
}

} // namespace vt
