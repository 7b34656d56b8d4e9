#pragma once

#include "VellumtapeCore/Update/UpdateInfo.h"

#include <QList>
#include <QString>

#include <optional>

namespace vt {

// The version rule of the self-update: an optional leading "v", then decimal numbers
// separated by dots, compared position by position (a missing position counts as 0).
struct UpdateVerdict {
    static std::optional<QList<qint64>> versionComponents(const QString& version);
    // True only when both parse and `tag` is strictly greater.
    static bool isNewer(const QString& tag, const QString& than);
    static UpdateInfo info(const QString& currentVersion, const QString& latestTag);
    // The source reports a release older than the one running.
    static bool isStaleSource(const QString& tag, const QString& currentVersion);
    // -1, 0, 1; both must be versions.
    static int compare(const QList<qint64>& a, const QList<qint64>& b);
};

} // namespace vt
