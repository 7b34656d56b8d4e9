#pragma once

#include "VellumtapeCore/Support/Error.h"
#include "VellumtapeCore/Usage/UsageEventSender.h"

namespace vt {

// Posts event rows to the workflow server's "events" webhook. Only HTTP 403 counts as
// "off the office network" here; transport errors are passed on unchanged.
class N8NUsageEventSender : public UsageEventSender {
public:
    enum class FailureCode { serverError, unreachable };
    class Failure : public CodedError<FailureCode> {
    public:
        static Failure serverError(int status);
        static Failure unreachable();
        int status() const { return status_; }

    private:
        Failure(FailureCode code, QString message, int status);
        int status_;
    };

    QCoro::Task<void> send(QList<UsageWireRow> rows) override;
};

} // namespace vt
