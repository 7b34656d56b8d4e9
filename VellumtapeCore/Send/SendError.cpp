/*
 * Turns each way a send can fail into a SendError that carries finished Korean text, an HTTP
 * status and the may-have-arrived flag. A status of 0 means the failure has no HTTP status to
 * report.
 */
#include "VellumtapeCore/Send/SendError.h"

#include "VellumtapeCore/Logging/LogHygiene.h"
#include "VellumtapeCore/Send/SendTargets.h"

namespace vt {

// So 504 sets the flag, while 500 or 400 leaves it false and counts as a plain answer.
SendError SendError::serverError(int status, const QString& body) {
    // A gateway that gave up waiting may have handed the request on before it did.
    return SendError(SendErrorCode::serverError,
                     QStringLiteral("전송 실패 (") + LogHygiene::responseSummary(status, body) + QLatin1Char(')'), status,
                     status == 504);
}

// Status and flag keep their constructor defaults, 0 and false.
SendError SendError::badWorkflowURL(const QString& url) {
    return SendError(SendErrorCode::badWorkflowURL, QStringLiteral("워크플로 주소가 허용되지 않습니다(")
                                                        + WorkflowURLRule::registrationHint(url) + QStringLiteral("): ") + url);
}

SendError SendError::unreachable(bool mayHaveArrived) {
    return SendError(SendErrorCode::unreachable,
                     QStringLiteral("전송 서버에 접근할 수 없습니다. 사내망 또는 VPN에 연결한 뒤 다시 시도하세요."), 0,
                     mayHaveArrived);
}

SendError SendError::noAnswer() {
    return SendError(SendErrorCode::noAnswer,
                     QStringLiteral("전송 서버가 제시간에 응답하지 않았습니다. 전달됐을 수도 있으니 받은 곳을 확인한 뒤 "
                                    "다시 시도하세요."),
                     0, true);
}

} // namespace vt
