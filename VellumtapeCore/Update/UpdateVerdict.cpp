/*
 * Parses version strings into lists of numbers and compares them to tell whether a release tag is
 * ahead of or behind the running version. Both questions go through isNewer with the arguments
 * swapped, so text that does not parse answers false to both.
 */
#include "VellumtapeCore/Update/UpdateVerdict.h"

#include <QStringList>

namespace vt {

std::optional<QList<qint64>> UpdateVerdict::versionComponents(const QString& version) {
    QString rest = version;
    if (rest.startsWith(QLatin1Char('v'))) rest.remove(0, 1);
    if (rest.isEmpty()) return std::nullopt;
    QList<qint64> out;
    // Empty parts are kept so that "1..2" and "1." are refused instead of being read as "1.2" and
    // "1".
    for (const QString& piece : rest.split(QLatin1Char('.'), Qt::KeepEmptyParts)) {
        if (piece.isEmpty()) return std::nullopt;
        // Digits with an optional leading sign, nothing else (no blanks).
        for (qsizetype i = 0; i < piece.size(); ++i)
            if (!piece[i].isDigit() && !(i == 0 && (piece[i] == u'+' || piece[i] == u'-'))) return std::nullopt;
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        // A lone sign or a number too large for 64 bits passes the character check and is refused
        // here.
        if (!ok) return std::nullopt;
        out << n;
    }
    return out;
}

int UpdateVerdict::compare(const QList<qint64>& a, const QList<qint64>& b) {
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // "1.2" against "1.2.0" compares 0 with 0 at index 2, so the two are equal.
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

bool UpdateVerdict::isNewer(const QString& tag, const QString& than) {
    const auto a = versionComponents(tag);
    const auto b = versionComponents(than);
    return a && b && compare(*a, *b) > 0;
}

UpdateInfo UpdateVerdict::info(const QString& currentVersion, const QString& latestTag) {
    return {currentVersion, latestTag, isNewer(latestTag, currentVersion)};
}

bool UpdateVerdict::isStaleSource(const QString& tag, const QString& currentVersion) {
    return isNewer(currentVersion, tag);
}

} // namespace vt
