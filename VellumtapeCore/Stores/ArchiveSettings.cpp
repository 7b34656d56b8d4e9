/*
 * Translates between stored preferences and the values the archive works with, and builds stores
 * from them. Nothing is cached: a store from makeStore() holds the roots as they were at that
 * call, so a later change of location needs a new store.
 */
#include "VellumtapeCore/Stores/ArchiveSettings.h"

#include "VellumtapeCore/Config/Preferences.h"

#include <QDir>
#include <QFileInfo>

namespace vt {

namespace {

QString standardized(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

const QList<int>& ArchiveSettings::choices() {
    static const QList<int> values{0, 1, 3, 7, 14, 30};
    return values;
}

ArchiveSettings::ArchiveSettings(Preferences& defaults) : defaults_(defaults) {}

// A missing value reads as 0, which means archiving is off; setting 0 then writes nothing.
int ArchiveSettings::retentionDays() const {
    return static_cast<int>(defaults_.integerValue(QString::fromLatin1(retentionDaysKey)).value_or(0));
}

void ArchiveSettings::setRetentionDays(int days) {
    if (days == retentionDays()) return;
    defaults_.set(QString::fromLatin1(retentionDaysKey), days);
}

std::optional<QString> ArchiveSettings::location() const {
    const auto stored = defaults_.stringValue(QString::fromLatin1(locationKey));
    if (!stored || stored->isEmpty()) return std::nullopt;
    return *stored;
}

// Keeps the current root out of the earlier list. With A stored, choosing B leaves B current and
// [A] earlier; choosing A again leaves A current and [B] earlier. Passing none moves the current
// root to the list and removes the key.
void ArchiveSettings::setLocation(const std::optional<QString>& path) {
    const auto current = location();
    if (current.has_value() == path.has_value() && (!path || *current == *path)) return;
    QStringList earlier = earlierLocations();
    if (current && !earlier.contains(*current)) earlier << *current;
    if (path) earlier.removeAll(*path);
    defaults_.set(QString::fromLatin1(earlierLocationsKey), earlier);
    if (path) defaults_.set(QString::fromLatin1(locationKey), *path);
    else defaults_.remove(QString::fromLatin1(locationKey));
}

QStringList ArchiveSettings::earlierLocations() const {
    QStringList out;
    for (const QVariant& v : defaults_.listValue(QString::fromLatin1(earlierLocationsKey)).value_or(QVariantList{}))
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) out << v.toString();
    return out;
}

void ArchiveSettings::forgetEarlierLocation(const QString& path) {
    QStringList earlier = earlierLocations();
    // Compared in cleaned absolute form, so "/a/b/" also forgets "/a/./b". Symbolic links are not
    // resolved.
    earlier.removeIf([&](const QString& p) { return standardized(p) == standardized(path); });
    defaults_.set(QString::fromLatin1(earlierLocationsKey), earlier);
}

std::shared_ptr<ArchiveStore> ArchiveSettings::makeStore() const {
    return std::make_shared<ArchiveStore>(location(), ArchiveStore::defaultFallback(), earlierLocations());
}

qint64 ArchiveSettings::estimatedBytes(int days, qint64 bytesPerDay) {
    return days <= 0 ? 0 : qint64(days) * bytesPerDay;
}

qint64 ArchiveSettings::bytesPerDay(const ArchiveStore::Usage& archived, qint64 bufferBytes) {
    // The measured average wins once there is one: 700 bytes over 7 days give 100 a day.
    if (archived.bytes > 0 && archived.days > 0) return archived.bytes / archived.days;
    return (bufferBytes / 3) * 8;
}

} // namespace vt
