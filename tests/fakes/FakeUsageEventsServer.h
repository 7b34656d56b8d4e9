#pragma once

#include "tests/fakes/LocalHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace vt::test {

// The workflow server's usage webhook, POST webhook/vellumtape/events with
// {"events": [row, …]}: keeps every batch it was sent and answers each with the status
// queued for it (200 once the queue is empty).
class FakeUsageEventsServer {
public:
    using Row = QMap<QString, QString>;

    FakeUsageEventsServer();

    LocalHttpServer& http() { return server_; }
    // The workflow server's base URL, for VELLUMTAPE_N8N_BASE_URL.
    QByteArray baseUrl() const { return server_.baseUrl().toString().toUtf8(); }

    // Statuses for the next batches, in order.
    void queueStatuses(QList<int> statuses) { statuses_ += statuses; }

    // Every batch received, whatever it was answered with.
    const QList<QList<Row>>& batches() const { return batches_; }
    // The raw request bodies' "events" arrays did not match the expected shape.
    const QStringList& problems() const { return problems_; }

private:
    LocalHttpServer server_;
    QList<int> statuses_;
    QList<QList<Row>> batches_;
    QStringList problems_;
};

} // namespace vt::test
