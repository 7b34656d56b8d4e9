/*
 * Fills a model description from the build's macros, with the hub replaceable through the
 * environment, and joins its parts into the download address.
 */
#include "Preview/PreviewModelSpec.h"

namespace vt {

PreviewModelSpec PreviewModelSpec::build() {
    PreviewModelSpec spec;
    const QString hub = qEnvironmentVariable("VELLUMTAPE_MODEL_HUB_URL");
    // Set but empty works like unset: the build's hub is used.
    spec.hubURL = QUrl(hub.isEmpty() ? QStringLiteral(VT_PREVIEW_MODEL_HUB) : hub);
    spec.repository = QStringLiteral(VT_PREVIEW_MODEL_REPOSITORY);
    spec.familyPrefix = QStringLiteral(VT_PREVIEW_MODEL_PREFIX);
    spec.variant = QStringLiteral(VT_PREVIEW_MODEL_VARIANT);
    spec.size = qint64(VT_PREVIEW_MODEL_SIZE);
    spec.sha256 = QByteArrayLiteral(VT_PREVIEW_MODEL_SHA256).toLower();
    return spec;
}

QUrl PreviewModelSpec::downloadURL() const {
    QString base = hubURL.toString();
    // Adds the slash only when it is absent, so the hub can be written either way.
    if (!base.endsWith('/')) base += '/';
    return QUrl(base + repository + QStringLiteral("/resolve/main/") + fileName());
}

} // namespace vt
