#pragma once

#include "VellumtapeCore/Directory/DirectoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vt {

// The directory kept on disk between runs: {"fetchedAt": seconds since
// 2001-01-01T00:00:00Z, "entries": [{"name","email","id"}…]}.
struct DirectoryCache {
    static constexpr double referenceDateOffset = 978307200.0; // 2001-01-01 in epoch seconds
    static constexpr double ttlSeconds = 86400.0;

    struct Envelope {
        QDateTime fetchedAt;
        QList<DirectoryEntry> entries;
    };

    QString fileURL;

    // …/vellumtape/directory.json
    static DirectoryCache standard();

    std::optional<Envelope> load() const;
    void save(const QList<DirectoryEntry>& entries, const QDateTime& fetchedAt) const; // failures are silent
    bool isFresh(const QDateTime& now) const;
};

} // namespace vt
