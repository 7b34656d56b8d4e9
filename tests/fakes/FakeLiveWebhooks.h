#pragma once

#include "tests/fakes/LocalHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace vt::test {

// The workflow server's live webhooks, installed on any local server: "live-token" issues
// "tok-1", "tok-2", … and "live-summary" answers from the transcript it was sent (a
// summary in titled blocks that cites the first, a middle and the last line's time
// stamps, and ends, with `markupProbe`, in markup and a file link that must stay text).
// Scripted replies, when queued, are used first, one per request.
class FakeLiveWebhooks {
public:
    static constexpr const char* tokenPath = "/webhook/vellumtape/live-token";
    static constexpr const char* summaryPath = "/webhook/vellumtape/live-summary";

    explicit FakeLiveWebhooks(LocalHttpServer& server);

    // Replies for the next requests of each path (nullopt: never answer).
    std::deque<std::optional<LocalHttpServer::Response>> tokenReplies;
    std::deque<std::optional<LocalHttpServer::Response>> summaryReplies;

    bool markupProbe = false;

    int tokensIssued() const { return issued_; }
    QList<LocalHttpServer::Request> summaryRequests() const { return server_.requestsTo(QLatin1String(summaryPath)); }

    // The canned answer for a transcript as the app sends it ("[mm:ss] text" lines).
    static QString answerFor(const QJsonObject& request, bool markupProbe = false);

private:
    LocalHttpServer& server_;
    int issued_ = 0;
};

} // namespace vt::test
