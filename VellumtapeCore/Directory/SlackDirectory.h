#pragma once

#include "VellumtapeCore/Directory/DirectoryEntry.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vt {

// Ranking of directory entries as suggestions while a name is typed.
struct SlackDirectory {
    static constexpr double cacheTTL = 86400.0;

    // Exact name (ignoring case) first, then names that begin with the text, then names
    // that contain it; within a rank shorter names first, then directory order. A name
    // met before, or excluded, is never offered again.
    static QList<DirectoryEntry> suggestions(const QList<DirectoryEntry>& entries, const QString& typed,
                                             const QSet<QString>& excluding, int limit);
};

} // namespace vt
