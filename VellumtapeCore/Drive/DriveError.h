#pragma once

#include "Support/Error.h"

namespace vt {

enum class DriveErrorCode { badResponse, noUploadSession };

// A failed Drive request, with the text the user sees.
class DriveError : public CodedError<DriveErrorCode> {
public:
    // `operation` is the request's label ("업로드", "공유 설정" …); status 0 when no HTTP reply.
    static DriveError badResponse(const QString& operation, int status, const QString& body);
    static DriveError noUploadSession();

    const QString& operation() const { return operation_; }
    int status() const { return status_; }
    const QString& body() const { return body_; }

private:
    DriveError(DriveErrorCode code, QString message) : CodedError(code, std::move(message)) {}
    QString operation_;
    int status_ = 0;
    QString body_;
};

} // namespace vt
