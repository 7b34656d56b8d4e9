#include "Directory/DirectoryCache.h"

#include "Support/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace vt {

DirectoryCache DirectoryCache::standard() {
    return {AppPaths::userApplicationSupportRoot() + QStringLiteral("/vellumtape/directory.json")};
}

std::optional<DirectoryCache::Envelope> DirectoryCache::load() const {
    QFile file(fileURL);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject obj = doc.object();
    const QJsonValue fetched = obj.value(QLatin1String("fetchedAt"));
    const QJsonValue list = obj.value(QLatin1String("entries"));
    if (!fetched.isDouble() || !list.isArray()) return std::nullopt;
    Envelope env;
    env.fetchedAt = QDateTime::fromMSecsSinceEpoch(qint64((fetched.toDouble() + referenceDateOffset) * 1000.0), Qt::UTC);
    for (const QJsonValue& v : list.toArray()) {
        const QJsonObject e = v.toObject();
        const QJsonValue name = e.value(QLatin1String("name")), email = e.value(QLatin1String("email")),
                         id = e.value(QLatin1String("id"));
        if (!v.isObject() || !name.isString() || !email.isString() || !id.isString()) return std::nullopt;
        env.entries.append({name.toString(), email.toString(), id.toString()});
    }
    return env;
}

void DirectoryCache::save(const QList<DirectoryEntry>& entries, const QDateTime& fetchedAt) const {
    QJsonArray list;
    for (const DirectoryEntry& e : entries)
        list.append(QJsonObject{{QStringLiteral("name"), e.name}, {QStringLiteral("email"), e.email}, {QStringLiteral("id"), e.id}});
    const QJsonObject obj{{QStringLiteral("fetchedAt"), double(fetchedAt.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset},
                          {QStringLiteral("entries"), list}};
    QDir().mkpath(QFileInfo(fileURL).absolutePath());
    QSaveFile file(fileURL);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QJsonDocument(obj).toJson(QJsonDocument::Compact));
    file.commit();
}

bool DirectoryCache::isFresh(const QDateTime& now) const {
    const auto env = load();
    if (!env) return false;
    return double(env->fetchedAt.msecsTo(now)) / 1000.0 < ttlSeconds;
}

} // namespace vt
