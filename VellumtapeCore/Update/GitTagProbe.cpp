#include "VellumtapeCore/Update/GitTagProbe.h"

#include "VellumtapeCore/Update/UpdateVerdict.h"

#include <QRegularExpression>
#include <QStringList>

namespace vt {

std::optional<QString> GitTagProbe::latestVersionTag(const QString& output) {
    // The whole ref name must be a version (the peeled line of an annotated tag adds
    // "^{}"): a pre-release such as v2.0-rc1 is not v2.0.
    static const QRegularExpression tagRef(QStringLiteral("refs/tags/(v[0-9][0-9.]*)(\\^\\{\\})?$"));
    std::optional<QString> best;
    QList<qint64> bestParts;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = tagRef.match(line.trimmed());
        if (!m.hasMatch()) continue;
        const QString tag = m.captured(1);
        const auto parts = UpdateVerdict::versionComponents(tag);
        if (!parts) continue;
        // Strictly greater: on a tie the earlier line stays.
        if (!best || UpdateVerdict::compare(*parts, bestParts) > 0) {
            best = tag;
            bestParts = *parts;
        }
    }
    return best;
}

} // namespace vt
