#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <optional>

namespace vt {

// The addresses of the chat workspace (injectable, so tests run against a local fake).
struct SlackEndpoints {
    QUrl authorization; // the OAuth v2 authorisation page
    QUrl api;           // the Web API base; the method name is appended
    quint16 redirectPort = 44614;

    // The workspace's public addresses, or "VELLUMTAPE_SLACK_URL" when that is set.
    static SlackEndpoints standard();
    // `base` + "oauth/v2/authorize" and `base` + "api/".
    static SlackEndpoints at(const QUrl& base, quint16 redirectPort = 44614);
};

// The one road of every Web API call: a POST with a 30 s limit, a bearer token when
// given, a form or a JSON body. The HTTP status is not looked at: the reply's "ok"
// decides, and a refusal throws SlackAuthError::api with the reply's "error".
struct SlackAPI {
    using Form = QList<QPair<QString, QString>>;

    static QCoro::Task<QJsonObject> call(QUrl apiBase, QString method, std::optional<QString> token,
                                         std::optional<Form> form = std::nullopt,
                                         std::optional<QJsonObject> json = std::nullopt);
};

} // namespace vt
