#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vt {

// The application's build-time values (version, build number, OAuth client, release
// token, DevBuild), generated from the CMake cache into a JSON resource.
class BundleInfo {
public:
    static QJsonValue value(const QString& key);
    // The value when it is a non-empty string.
    static std::optional<QString> string(const QString& key);
    // Tests replace the values; an empty object restores the built-in resource.
    static void overrideForTesting(const std::optional<QJsonObject>& values);
};

} // namespace vt
