/*
 * Checks and stores each posted batch of usage rows, then answers with the next queued status. A
 * malformed body is noted in the problems list but still stored and answered, so batches stay in
 * step with requests.
 */
#include "tests/fakes/FakeUsageEventsServer.h"

#include <QJsonArray>

namespace vt::test {

FakeUsageEventsServer::FakeUsageEventsServer() {
    server_.route("POST", QStringLiteral("/webhook/vellumtape/events"), [this](const LocalHttpServer::Request& r) {
        if (r.header("content-type") != "application/json") problems_ << QStringLiteral("content type");
        const QJsonValue events = r.json().toObject().value(QStringLiteral("events"));
        if (!events.isArray()) problems_ << QStringLiteral("no events array");
        QList<Row> batch;
        for (const QJsonValue& v : events.toArray()) {
            const QJsonObject o = v.toObject();
            Row row;
            for (auto it = o.begin(); it != o.end(); ++it) {
                // A non-string value is stored as an empty string, so the problem entry is what
                // tells it from a real empty one.
                if (!it.value().isString()) problems_ << QStringLiteral("non-string value for ") + it.key();
                row.insert(it.key(), it.value().toString());
            }
            if (row.size() != 8) problems_ << QStringLiteral("row with %1 keys").arg(row.size());
            batch.append(row);
        }
        batches_.append(batch);
        // Each request uses up one status, even when its batch was malformed.
        const int status = statuses_.isEmpty() ? 200 : statuses_.takeFirst();
        return LocalHttpServer::Response::text(status < 300 ? "ok" : "failure", status);
    });
}

} // namespace vt::test
