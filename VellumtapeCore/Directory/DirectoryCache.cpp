#include "VellumtapeCore/Directory/DirectoryCache.h"

#include "VellumtapeCore/Support/AppPaths.h"
#include "VellumtapeCore/Support/FileSystemError.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace vt {

DirectoryCache DirectoryCache::standard() {
    return {AppPaths::userApplicationSupportRoot() + QStringLiteral("/vellumtape/directory.json")};
}

std::optional<DirectoryCache::Envelope> DirectoryCache::load() const {
    const auto bytes = readRegularFile(fileURL, qint64(16) << 20); // no FIFO, no link
    if (!bytes) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject obj = doc.object();
    const QJsonValue fetched = obj.value(QLatin1String("fetchedAt"));
    const QJsonValue list = obj.value(QLatin1String("entries"));
    if (!fetched.isDouble() || !list.isArray()) return std::nullopt;
    // Seconds since 2001 within ±10,000 years: anything beyond cannot be a fetch time and
    // would not survive the conversion to milliseconds.
    constexpr double farthest = 10'000.0 * 366 * 86'400;
    const double since2001 = fetched.toDouble();
    if (!std::isfinite(since2001) || std::fabs(since2001) > farthest) return std::nullopt;
    Envelope env;
    env.fetchedAt = QDateTime::fromMSecsSinceEpoch(qint64((since2001 + referenceDateOffset) * 1000.0), QTimeZone::utc());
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
    try {
        ensurePrivateFolder(QFileInfo(fileURL).absolutePath());
        writeFileAtomically(fileURL, QJsonDocument(obj).toJson(QJsonDocument::Compact));
    } catch (const FileSystemError&) {
        // Silent: the earlier cache stays as it was.
    }
}

bool DirectoryCache::isFresh(const QDateTime& now) const {
    const auto env = load();
    if (!env) return false;
    // A list dated after now (a clock set back, or a planted file) is not trusted as
    // fresh: it would stay fresh for as long as the date lies ahead.
    const double age = double(env->fetchedAt.msecsTo(now)) / 1000.0;
    return age >= 0 && age < ttlSeconds;
}

} // namespace vt
