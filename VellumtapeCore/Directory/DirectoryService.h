#pragma once

#include "VellumtapeCore/Directory/DirectoryCache.h"

#include <QObject>
#include <QUrl>

#include <qcorotask.h>

#include <functional>

namespace vt {

// The organisation's people, served by the workflow server's "directory" webhook, fetched
// at most about once a day and kept in the cache file. Lives on the main thread. Any
// failure is only logged: the program goes on with what it has.
class DirectoryService : public QObject {
    Q_OBJECT
public:
    // Reads the cache at once (fresh or not); no request here. `url` empty: the webhook.
    explicit DirectoryService(std::optional<DirectoryCache> cache = std::nullopt, QUrl url = {}, QObject* parent = nullptr);

    const QList<DirectoryEntry>& entries() const { return entries_; }
    const DirectoryCache& cache() const { return cache_; }
    bool refreshing() const { return refreshing_; }
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    // Starts a fetch in the background unless one runs or the cache is fresh.
    void refreshIfStale();

signals:
    void entriesChanged();
    void refreshFinished();

private:
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTimeUtc(); }
    QCoro::Task<void> fetch();

    DirectoryCache cache_;
    QUrl url_;
    QList<DirectoryEntry> entries_;
    bool refreshing_ = false;
    std::function<QDateTime()> clock_;
};

} // namespace vt
