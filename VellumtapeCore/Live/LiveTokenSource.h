#pragma once

#include <QString>

#include <qcorotask.h>

namespace vt {

// Where the live transcriber gets the token of each realtime session it opens (the
// workflow server's for the account); a failure is thrown.
class LiveTokenSource {
public:
    virtual ~LiveTokenSource() = default;
    virtual QCoro::Task<QString> fetchRealtimeToken() const = 0;
};

} // namespace vt
