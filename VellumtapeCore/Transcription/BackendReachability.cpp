/*
 * Sends one HEAD request and turns its outcome into a bool, so that a standard exception from
 * sending never reaches the awaiting caller.
 */
#include "VellumtapeCore/Transcription/BackendReachability.h"

#include "VellumtapeCore/Net/HttpClient.h"

#include <cmath>

namespace vt {

QCoro::Task<bool> BackendReachability::isReachable(double timeoutSeconds, QUrl baseUrl) {
    HttpRequest request;
    request.method = "HEAD";
    request.url = std::move(baseUrl);
    // 1.5 seconds give 1500; zero and negative values become 1.
    request.timeoutMs = std::max(1, static_cast<int>(std::lround(timeoutSeconds * 1000)));
    try {
        co_await HttpClient().send(std::move(request));
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace vt
