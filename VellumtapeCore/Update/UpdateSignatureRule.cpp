/*
 * Reduces two key ids and an already computed signature check to one verdict, stopping at the
 * first failed condition; no cryptography runs here.
 */
#include "VellumtapeCore/Update/UpdateSignatureRule.h"

namespace vt {

UpdateSignatureRule::Verdict UpdateSignatureRule::verdict(const std::optional<QString>& runningKeyId,
                                                          const std::optional<QString>& stagedKeyId,
                                                          bool verifyPassed) {
    // An empty id counts as missing, so two empty ids can't pass as equal below.
    if (!runningKeyId || runningKeyId->isEmpty())
        return Verdict::reject(QStringLiteral("실행 중인 앱에 업데이트 서명 공개키가 없다"));
    if (!stagedKeyId || stagedKeyId->isEmpty()) return Verdict::reject(QStringLiteral("새 앱의 서명에 키 ID가 없다"));
    // Both ids hold values here; the comparison is case-sensitive, so "ab" and "AB" differ.
    if (*stagedKeyId != *runningKeyId)
        return Verdict::reject(QStringLiteral("키 ID 불일치: 새 앱 ") + *stagedKeyId + QStringLiteral(", 실행 중 ") +
                               *runningKeyId);
    if (!verifyPassed) return Verdict::reject(QStringLiteral("minisign 서명 검증 실패"));
    return Verdict::accept();
}

} // namespace vt
