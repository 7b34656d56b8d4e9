/*
 * Builds the errors of the transcription calls through named factories, each pairing a code with
 * the Korean sentence the user reads. Two of them keep extra data: a server error its status and
 * raw body, a failed job its bare reason. TranscriptionFailure::failureText reads the body and the
 * reason back when a retry is decided.
 */
#include "VellumtapeCore/Transcription/TranscriptionError.h"

#include "VellumtapeCore/Logging/LogHygiene.h"

namespace vt {

TranscriptionError::TranscriptionError(TranscriptionErrorCode code, QString message)
    : CodedError(code, std::move(message)) {}

TranscriptionError TranscriptionError::serverError(int status, const QString& body) {
    TranscriptionError e(TranscriptionErrorCode::serverError,
                         QStringLiteral("전사 서버 오류 (") + LogHygiene::responseSummary(status, body) + QStringLiteral(")"));
    e.status_ = status;
    e.body_ = body;
    return e;
}

TranscriptionError TranscriptionError::failed(const QString& message) {
    TranscriptionError e(TranscriptionErrorCode::failed, QStringLiteral("전사 실패: ") + message);
    // Kept without the prefix, because TranscriptionFailure::message puts the same prefix before
    // this text again; storing the full message would show it twice.
    e.reason_ = message;
    return e;
}

TranscriptionError TranscriptionError::unreachable() {
    return {TranscriptionErrorCode::unreachable,
            QStringLiteral("전사 서버에 접근할 수 없습니다. 사내망 또는 VPN에 연결한 뒤 다시 시도하세요.")};
}

TranscriptionError TranscriptionError::noAnswer() {
    return {TranscriptionErrorCode::noAnswer,
            QStringLiteral("전사 서버가 제시간에 응답하지 않았습니다. 잠시 뒤 다시 시도하세요.")};
}

TranscriptionError TranscriptionError::notFound() {
    return {TranscriptionErrorCode::notFound, QStringLiteral("전사 작업을 찾을 수 없습니다. 다시 시도하세요.")};
}

TranscriptionError TranscriptionError::timedOut() {
    return {TranscriptionErrorCode::timedOut, QStringLiteral("전사가 시간 내에 끝나지 않았습니다.")};
}

ReplyDecodingError::ReplyDecodingError(const QString& detail)
    : Error(QStringLiteral("전사 서버의 응답을 읽을 수 없습니다: ") + detail), detail_(detail) {}

} // namespace vt
