/*
 * Builds each update failure as a code with two texts, a full message and a shorter or differently
 * worded detail, which stays empty where the factory takes no argument.
 */
#include "VellumtapeCore/Update/UpdateInstallError.h"

#include "VellumtapeCore/Support/DiskSpace.h"

namespace vt {

UpdateInstallError::UpdateInstallError(UpdateInstallErrorCode code, QString message, QString detail)
    : CodedError(code, std::move(message)), detail_(std::move(detail)) {}

UpdateInstallError UpdateInstallError::failed(const QString& detail) {
    // With "tar: x" the message reads "업데이트 설치 실패: tar: x" and the detail stays "tar: x".
    return {UpdateInstallErrorCode::failed, QStringLiteral("업데이트 설치 실패: ") + detail, detail};
}

UpdateInstallError UpdateInstallError::verifyFailed(const QString& reason) {
    return {UpdateInstallErrorCode::verifyFailed, QStringLiteral("업데이트 검증 실패: ") + reason, reason};
}

UpdateInstallError UpdateInstallError::noToken() {
    // The empty detail means a caller must choose its wording by the code or use the message.
    return {UpdateInstallErrorCode::noToken,
            QStringLiteral("다운로드 수단이 없습니다 — 릴리스 읽기 토큰이 빠진 빌드입니다."), {}};
}

UpdateInstallError UpdateInstallError::assetNotFound() {
    return {UpdateInstallErrorCode::assetNotFound, QStringLiteral("릴리스에서 .tar.xz 자산과 서명을 찾지 못했습니다."), {}};
}

UpdateInstallError UpdateInstallError::appNotFoundInAsset() {
    return {UpdateInstallErrorCode::appNotFoundInAsset,
            QStringLiteral("다운로드한 tar.xz 안에서 앱 폴더(bin/vellumtape)를 찾지 못했습니다."), {}};
}

UpdateInstallError UpdateInstallError::diskFull(const QString& reason, qint64 free, std::optional<qint64> needed,
                                                bool unpacking) {
    // Both texts end in this one note, so they give the same figures; the installer passes 0 as
    // `free` when it cannot measure it.
    const QString note = diskSpaceNote(free, needed);
    if (unpacking)
        return {UpdateInstallErrorCode::diskFull, QStringLiteral("업데이트 설치 실패: 압축 풀기 실패: ") + reason + note,
                QStringLiteral("저장 공간이 부족해 내려받은 업데이트의 압축을 풀지 못했습니다") + note};
    return {UpdateInstallErrorCode::diskFull, QStringLiteral("업데이트 설치 실패: 파일 저장 실패: ") + reason + note,
            QStringLiteral("저장 공간이 부족해 업데이트를 내려받지 못했습니다") + note};
}

} // namespace vt
