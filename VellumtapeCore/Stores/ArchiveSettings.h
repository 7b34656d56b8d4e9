#pragma once

#include "VellumtapeCore/Stores/ArchiveStore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vt {

class Preferences;

// The archive's two preferences, read afresh on every use: how many days archived audio
// stays ("archive.retentionDays", 0 = archiving off) and the root the user chose
// ("archive.location", an absolute path). Roots chosen earlier whose archive the user
// left where it was are remembered under "archive.earlierLocations", so that archive
// stays readable as the relocation question promises.
class ArchiveSettings {
public:
    static constexpr const char* retentionDaysKey = "archive.retentionDays";
    static constexpr const char* locationKey = "archive.location";
    static constexpr const char* earlierLocationsKey = "archive.earlierLocations";
    static const QList<int>& choices(); // 0, 1, 3, 7, 14, 30

    explicit ArchiveSettings(Preferences& defaults);

    int retentionDays() const;
    void setRetentionDays(int days); // writes only when it differs from what is stored
    double retention() const { return double(retentionDays()) * 86'400; }
    bool isArchiving() const { return retentionDays() > 0; }

    std::optional<QString> location() const;
    // Writes only a changed path; none removes the key. The root given up is remembered
    // as an earlier location (forgotten again when it is chosen anew).
    void setLocation(const std::optional<QString>& path);
    QStringList earlierLocations() const;
    // Forgets an earlier root (after its archive was moved away).
    void forgetEarlierLocation(const QString& path);

    // A store over the chosen root, the earlier roots and the default archive folder.
    std::shared_ptr<ArchiveStore> makeStore() const;

    static qint64 estimatedBytes(int days, qint64 bytesPerDay);
    static qint64 bytesPerDay(const ArchiveStore::Usage& archived, qint64 bufferBytes);

private:
    Preferences& defaults_;
};

} // namespace vt
