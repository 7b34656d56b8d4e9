#pragma once

#include "VellumtapeCore/Update/ReleaseInfoFetching.h"

#include <QList>

#include <memory>

namespace vt {

// Asks its members in order; the first tag wins. When all fail, the first "no releases"
// among their errors is thrown, else the last member's error; an empty chain has no source.
class ChainedReleaseFetcher : public ReleaseInfoFetching {
public:
    explicit ChainedReleaseFetcher(QList<std::shared_ptr<const ReleaseInfoFetching>> fetchers);
    const QList<std::shared_ptr<const ReleaseInfoFetching>>& fetchers() const { return fetchers_; }
    QCoro::Task<QString> latestReleaseTag() const override;

private:
    QList<std::shared_ptr<const ReleaseInfoFetching>> fetchers_;
};

} // namespace vt
