#pragma once

#include "VellumtapeCore/Support/Error.h"

namespace vt {

enum class DriveErrorCode { badResponse, noUploadSession };

// A failed Drive request, with the text the user sees.
class DriveError : public CodedError<DriveErrorCode> {
public:
    // `operation` is the request's label ("업로드", "공유 설정" …); status 0 when no HTTP reply.
    // The message quotes the reply's first line through the log hygiene (it is logged).
    static DriveError badResponse(const QString& operation, int status, const QString& body);
    // The same failure found by our own checks: `detail` is our text and is quoted whole.
    static DriveError rejected(const QString& operation, int status, const QString& detail);
    static DriveError noUploadSession();

    const QString& operation() const { return operation_; }
    int status() const { return status_; }
    const QString& body() const { return body_; }
    // What a window shows: the message without the server's reply, which stays in
    // message() for the log and "오류 복사".
    const QString& shownMessage() const { return shown_.isEmpty() ? message() : shown_; }

private:
    DriveError(DriveErrorCode code, QString message) : CodedError(code, std::move(message)) {}
    static DriveError failed(const QString& operation, int status, const QString& body, const QString& quoted);
    QString shown_;
    QString operation_;
    int status_ = 0;
    QString body_;
};

} // namespace vt
