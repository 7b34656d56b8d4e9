#include "VellumtapeCore/Config/BundleInfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutex>

// The resource lives in a static library: nothing references its object file, so the
// linker would drop it unless it is registered by hand.
static void registerBundleResource() { Q_INIT_RESOURCE(bundleinfo); }

namespace vt {
namespace {
QMutex mutex;
std::optional<QJsonObject> overridden;

const QJsonObject& builtIn() {
    static const QJsonObject values = [] {
        registerBundleResource();
        QFile file(QStringLiteral(":/vellumtape/BundleInfo.json"));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return values;
}
} // namespace

QJsonValue BundleInfo::value(const QString& key) {
    QMutexLocker lock(&mutex);
    return (overridden ? *overridden : builtIn()).value(key);
}

std::optional<QString> BundleInfo::string(const QString& key) {
    const auto v = value(key);
    if (v.isString() && !v.toString().isEmpty()) return v.toString();
    return std::nullopt;
}

void BundleInfo::overrideForTesting(const std::optional<QJsonObject>& values) {
    QMutexLocker lock(&mutex);
    overridden = values;
}

} // namespace vt
