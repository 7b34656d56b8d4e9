/*
 * Keeps the directory's people in memory, filled from the cache file at construction and replaced
 * after a successful fetch. refreshIfStale starts the coroutine fetch, which parses the reply,
 * saves it, swaps the list and then signals. A failed or empty reply leaves both the list and the
 * file as they were.
 */
#include "VellumtapeCore/Directory/DirectoryService.h"

#include "VellumtapeCore/Config/Config.h"
#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Net/HttpClient.h"
#include "VellumtapeCore/Support/LifetimeGuard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcorotask.h>

namespace vt {
namespace {

// The people of a directory reply, or nothing when the reply is not one.
std::optional<QList<DirectoryEntry>> parseUsers(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue users = doc.object().value(QLatin1String("users"));
    if (!users.isArray()) return std::nullopt;
    QList<DirectoryEntry> out;
    for (const QJsonValue& v : users.toArray()) {
        // An item that is no object rejects the whole reply, whereas an object without a text name
        // or email is merely skipped.
        if (!v.isObject()) return std::nullopt;
        const QJsonObject u = v.toObject();
        const QJsonValue name = u.value(QLatin1String("name")), email = u.value(QLatin1String("email")),
                         id = u.value(QLatin1String("id"));
        if (!name.isString() || !email.isString()) continue;
        out.append({name.toString(), email.toString(), id.isString() ? id.toString() : QString()});
    }
    return out;
}

} // namespace

DirectoryService::DirectoryService(std::optional<DirectoryCache> cache, QUrl url, QObject* parent)
    : QObject(parent), cache_(cache.value_or(DirectoryCache::standard())),
      url_(url.isEmpty() ? Config::webhookURL(QStringLiteral("directory")) : std::move(url)) {
    if (const auto env = cache_.load()) entries_ = env->entries;
}

void DirectoryService::refreshIfStale() {
    if (refreshing_) return;
    if (cache_.isFresh(now())) return;
    // Set before the call, because fetch runs at once up to its first suspension and clears the
    // flag itself when it ends.
    refreshing_ = true;
    fetch();
}

QCoro::Task<void> DirectoryService::fetch() {
    const LifetimeGuard alive(this);
    HttpRequest req;
    req.url = url_;
    req.timeoutMs = 30000;
    std::optional<QList<DirectoryEntry>> users;
    try {
        const HttpResponse resp = co_await HttpClient().send(std::move(req));
        if (resp.status == 200) users = parseUsers(resp.body);
    } catch (const std::exception&) {
    }
    // The service may have been destroyed during the request, so no member may be touched before
    // this test.
    if (!alive) co_return;
    if (!users) {
        DebugLog::shared().record(QStringLiteral("디렉터리 갱신 실패 — 캐시/자동완성 없이 진행"));
    } else if (!users->isEmpty()) {
        cache_.save(*users, now());
        entries_ = *users;
        emit entriesChanged();
        DebugLog::shared().record(QStringLiteral("디렉터리 갱신: %1명").arg(users->size()));
    }
    // Cleared before the signal, so a slot of refreshFinished can start another refresh.
    refreshing_ = false;
    emit refreshFinished();
}

} // namespace vt
