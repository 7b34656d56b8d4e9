/*
 * Builds the errors of a release check, pairing each code with the text shown to the user.
 */
#include "VellumtapeCore/Update/UpdateCheckError.h"

namespace vt {

UpdateCheckError::UpdateCheckError(UpdateCheckErrorCode code, QString message, QString detail)
    : CodedError(code, std::move(message)), detail_(std::move(detail)) {}

UpdateCheckError UpdateCheckError::failed(const QString& detail) {
    // The bare detail is kept beside the prefixed message, so detail() returns the reason alone;
    // operator== compares it together with the code.
    return {UpdateCheckErrorCode::failed, QStringLiteral("업데이트 확인 실패: ") + detail, detail};
}

UpdateCheckError UpdateCheckError::noUpdateSource() {
    return {UpdateCheckErrorCode::noUpdateSource,
            QStringLiteral("업데이트 소스가 없습니다 — 릴리스 토큰이 빠진 빌드입니다."), {}};
}

UpdateCheckError UpdateCheckError::noReleases() {
    return {UpdateCheckErrorCode::noReleases, QStringLiteral("아직 릴리스가 없습니다."), {}};
}

} // namespace vt
