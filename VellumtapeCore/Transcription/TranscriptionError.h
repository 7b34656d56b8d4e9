#pragma once

#include "VellumtapeCore/Support/Error.h"

#include <QString>

namespace vt {

enum class TranscriptionErrorCode {
    serverError, // a non-success reply: HTTP status (0 for no HTTP reply) and body text
    failed,      // the server's or the poll's own reason
    unreachable, // not on the office network or VPN
    noAnswer,    // the server took the request and did not answer in time
    notFound,    // the server does not know the job
    timedOut,    // the job did not end in time
};

// The error of the workflow server's transcription calls (and of the speaker-draft and
// live-assistant clients). `message()` is the Korean text the user sees; for a server
// error it quotes only the cleaned summary of the body, so it is also what goes into logs.
// The raw body stays in `body()` for the keyword-rejection check and is never logged.
class TranscriptionError : public CodedError<TranscriptionErrorCode> {
public:
    static TranscriptionError serverError(int status, const QString& body);
    static TranscriptionError failed(const QString& message);
    static TranscriptionError unreachable();
    static TranscriptionError noAnswer();
    static TranscriptionError notFound();
    static TranscriptionError timedOut();

    int status() const { return status_; }
    const QString& body() const { return body_; }
    // The message of `failed`.
    const QString& reason() const { return reason_; }

private:
    TranscriptionError(TranscriptionErrorCode code, QString message);
    int status_ = 0;
    QString body_;
    QString reason_;
};

// A reply that was not the JSON the client expects (not JSON at all, or a value of the
// wrong shape). Thrown as it is: it is neither a server error nor a failed job.
class ReplyDecodingError : public Error {
public:
    explicit ReplyDecodingError(const QString& detail);
    const QString& detail() const { return detail_; }

private:
    QString detail_;
};

} // namespace vt
