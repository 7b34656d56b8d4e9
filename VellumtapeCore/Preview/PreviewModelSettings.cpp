/*
 * Assembles the preview model's settings from build-time macros and forms its download address
 * from them.
 */
#include "VellumtapeCore/Preview/PreviewModelSettings.h"

namespace vt {

PreviewModelSettings PreviewModelSettings::build() {
    PreviewModelSettings settings;
    // An empty variable counts as unset, so the built-in hub applies.
    const QString hub = qEnvironmentVariable("VELLUMTAPE_MODEL_HUB_URL");
    settings.hubURL = QUrl(hub.isEmpty() ? QStringLiteral(VT_PREVIEW_MODEL_HUB) : hub);
    settings.repository = QStringLiteral(VT_PREVIEW_MODEL_REPOSITORY);
    settings.familyPrefix = QStringLiteral(VT_PREVIEW_MODEL_PREFIX);
    settings.variant = QStringLiteral(VT_PREVIEW_MODEL_VARIANT);
    settings.size = qint64(VT_PREVIEW_MODEL_SIZE);
    // Lower-cased so the digest has one spelling, whatever case the build gives.
    settings.sha256 = QByteArrayLiteral(VT_PREVIEW_MODEL_SHA256).toLower();
    return settings;
}

QUrl PreviewModelSettings::downloadURL() const {
    QString base = hubURL.toString();
    // A hub given with or without its final slash leads to the same address.
    if (!base.endsWith('/')) base += '/';
    return QUrl(base + repository + QStringLiteral("/resolve/main/") + fileName());
}

} // namespace vt
