#pragma once

#include <QString>

#include <qcorotask.h>

namespace vt {

// A source of the newest release tag. Failures throw UpdateCheckError.
class ReleaseInfoFetching {
public:
    virtual ~ReleaseInfoFetching() = default;
    // The source must outlive the returned task.
    virtual QCoro::Task<QString> latestReleaseTag() const = 0;
};

} // namespace vt
