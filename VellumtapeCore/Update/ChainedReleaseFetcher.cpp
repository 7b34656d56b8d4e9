/*
 * Tries several release sources one after another, returning at the first tag and otherwise
 * remembering the failures to choose which one to throw.
 */
#include "VellumtapeCore/Update/ChainedReleaseFetcher.h"

#include "VellumtapeCore/Update/UpdateCheckError.h"

#include <exception>
#include <optional>

namespace vt {

ChainedReleaseFetcher::ChainedReleaseFetcher(QList<std::shared_ptr<const ReleaseInfoFetching>> fetchers)
    : fetchers_(std::move(fetchers)) {}

QCoro::Task<QString> ChainedReleaseFetcher::latestReleaseTag() const {
    if (fetchers_.isEmpty()) throw UpdateCheckError::noUpdateSource();
    // Members are kept alive by the copy, whatever happens to the chain meanwhile.
    const auto members = fetchers_;
    std::exception_ptr last;
    std::optional<UpdateCheckError> noReleases;
    for (const auto& fetcher : members) {
        try {
            auto asking = fetcher->latestReleaseTag();
            co_return co_await std::move(asking);
        } catch (const UpdateCheckError& e) {
            // Only the first is kept. A "no releases" followed by a network failure therefore
            // throws "no releases", although last holds the network failure.
            if (e.code() == UpdateCheckErrorCode::noReleases && !noReleases) noReleases = e;
            last = std::current_exception();
        } catch (...) {
            last = std::current_exception();
        }
    }
    if (noReleases) throw *noReleases;
    // last is set here: the list was not empty, and each pass either returned or stored an
    // exception.
    std::rethrow_exception(last);
}

} // namespace vt
