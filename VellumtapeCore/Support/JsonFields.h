#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt::JsonFields {

// Readers of the optional fields of our stored records: a missing key or null leaves the
// field empty and is fine; a value of another type makes the record unreadable (false).

inline bool optionalString(const QJsonValue& v, std::optional<QString>& out) {
    out.reset();
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

inline bool strings(const QJsonValue& v, QStringList& out) {
    out.clear();
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isArray()) return false;
    for (const QJsonValue item : v.toArray()) {
        if (!item.isString()) return false;
        out.append(item.toString());
    }
    return true;
}

// An object of texts, into a QMap or a QHash.
template <typename Map>
bool stringMap(const QJsonValue& v, Map& out) {
    out.clear();
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isObject()) return false;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString()) return false;
        out.insert(it.key(), it.value().toString());
    }
    return true;
}

template <typename Map>
QJsonObject fromStringMap(const Map& map) {
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it) o.insert(it.key(), it.value());
    return o;
}

} // namespace vt::JsonFields
