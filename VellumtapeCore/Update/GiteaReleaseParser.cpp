/*
 * Reads one release out of a JSON reply. Only the tag is required: without it there is no result,
 * while missing or odd assets merely leave their fields absent. parse takes the first asset whose
 * name ends in the archive suffix, then looks for one named exactly like it plus the signature
 * suffix, so the two are paired by name and not by position.
 */
#include "VellumtapeCore/Update/GiteaReleaseParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt {
namespace {

std::optional<QUrl> assetAddress(const QJsonObject& asset) {
    QJsonValue v = asset.value(QStringLiteral("browser_download_url"));
    // The fallback covers a first key that is missing or not a string. A string that proves
    // unusable below gives no address, without "url" being tried.
    if (!v.isString()) v = asset.value(QStringLiteral("url"));
    if (!v.isString()) return std::nullopt;
    const QUrl url(v.toString(), QUrl::StrictMode);
    // Only a full web address: a relative or odd one is nothing to download from.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// The asset's "size" when it is a whole number of bytes.
std::optional<qint64> assetSize(const QJsonObject& asset) {
    const QJsonValue v = asset.value(QStringLiteral("size"));
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range is tested before the cast, because converting a double that does not fit into
    // qint64 is undefined. The bound lies just under 2^53 (about 9.007e15), up to which a double
    // holds whole numbers exactly. 1024.5 is refused, as its cast gives 1024.
    if (!(d >= 0 && d <= 9.0e15) || d != double(qint64(d))) return std::nullopt;
    return qint64(d);
}

} // namespace

std::optional<GiteaRelease> GiteaReleaseParser::parse(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue tag = o.value(QStringLiteral("tag_name"));
    if (!tag.isString() || tag.toString().isEmpty()) return std::nullopt;
    GiteaRelease release;
    release.tag = tag.toString();

    QList<QJsonObject> assets;
    // toArray() is empty when "assets" is missing or not an array; the release then carries its
    // tag alone.
    for (const QJsonValue& a : o.value(QStringLiteral("assets")).toArray())
        if (a.isObject()) assets << a.toObject();
    QString archiveName;
    for (const QJsonObject& a : assets) {
        const QJsonValue name = a.value(QStringLiteral("name"));
        if (!name.isString() || !name.toString().endsWith(QLatin1String(archiveSuffix))) continue;
        // The first archive alone decides.
        archiveName = name.toString();
        release.archiveURL = assetAddress(a);
        release.archiveSize = assetSize(a);
        break;
    }
    if (!archiveName.isEmpty()) {
        const QString signatureName = archiveName + QLatin1String(signatureSuffix);
        for (const QJsonObject& a : assets) {
            if (a.value(QStringLiteral("name")).toString() != signatureName) continue;
            release.signatureURL = assetAddress(a);
            release.signatureSize = assetSize(a);
            break;
        }
    }
    return release;
}

} // namespace vt
