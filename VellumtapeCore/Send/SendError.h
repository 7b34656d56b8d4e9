#pragma once

#include "Support/Error.h"

#include <QString>

namespace vt {

enum class SendErrorCode { serverError, badWorkflowURL, unreachable };

// A failed delivery or workflow call; the message is what the send shows as its failure.
class SendError : public CodedError<SendErrorCode> {
public:
    static SendError serverError(int status, const QString& body);
    static SendError badWorkflowURL(const QString& url);
    static SendError unreachable();

    int status() const { return status_; }

private:
    SendError(SendErrorCode code, QString message, int status = 0)
        : CodedError(code, std::move(message)), status_(status) {}
    int status_;
};

} // namespace vt
