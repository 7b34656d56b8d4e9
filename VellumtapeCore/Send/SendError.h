#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QString>

namespace vt {

enum class SendErrorCode { serverError, badWorkflowURL, unreachable, noAnswer };

// A failed delivery or workflow call; the message is what the send shows as its failure.
// `mayHaveArrived`: the request may have reached the server all the same (it timed out,
// the connection was lost, or a gateway gave up waiting), so the outcome is not known.
class SendError : public CodedError<SendErrorCode> {
public:
    static SendError serverError(int status, const QString& body);
    static SendError badWorkflowURL(const QString& url);
    static SendError unreachable(bool mayHaveArrived = false);
    // The server took the request and did not answer in time: it may have arrived.
    static SendError noAnswer();

    int status() const { return status_; }
    bool mayHaveArrived() const { return mayHaveArrived_; }

private:
    SendError(SendErrorCode code, QString message, int status = 0, bool mayHaveArrived = false)
        : CodedError(code, std::move(message)), status_(status), mayHaveArrived_(mayHaveArrived) {}
    int status_;
    bool mayHaveArrived_;
};

} // namespace vt
