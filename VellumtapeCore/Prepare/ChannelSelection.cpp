/*
 * Turns the two channel switches into stream names for level lookups, and into compact JSON and
 * back. The system switch is "sys" as a stream but "system" as a JSON key.
 */
#include "VellumtapeCore/Prepare/ChannelSelection.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vt {

QStringList ChannelSelection::streams() const {
    QStringList out;
    if (mic) out << QStringLiteral("mic");
    if (system) out << QStringLiteral("sys");
    return out;
}

QByteArray ChannelSelection::toJson() const {
    return QJsonDocument(QJsonObject{{QStringLiteral("mic"), mic}, {QStringLiteral("system"), system}})
        .toJson(QJsonDocument::Compact);
}

std::optional<ChannelSelection> ChannelSelection::fromJson(const QByteArray& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue mic = doc.object().value(QStringLiteral("mic"));
    const QJsonValue system = doc.object().value(QStringLiteral("system"));
    // A missing key gives an undefined value, which is not a Boolean, so it is refused like a
    // wrong type.
    if (!mic.isBool() || !system.isBool()) return std::nullopt;
    return ChannelSelection{mic.toBool(), system.toBool()};
}

} // namespace vt
