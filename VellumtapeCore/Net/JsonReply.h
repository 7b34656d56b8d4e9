#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace vt {

// A reply body that should have been JSON and was not.
class JsonParseError : public Error {
public:
    explicit JsonParseError(const QJsonParseError& e)
        : Error(QStringLiteral("응답을 해석할 수 없습니다: ") + e.errorString()) {}
};

struct JsonReply {
    // The document of a reply body; throws JsonParseError when the body is not JSON.
    static QJsonDocument document(const QByteArray& body) {
        QJsonParseError err{};
        QJsonDocument doc = QJsonDocument::fromJson(body, &err);
        if (err.error != QJsonParseError::NoError) throw JsonParseError(err);
        return doc;
    }
    // The object of a JSON reply; another JSON value gives an empty object.
    static QJsonObject object(const QByteArray& body) {
        const QJsonDocument doc = document(body);
        return doc.isObject() ? doc.object() : QJsonObject();
    }
};

} // namespace vt
