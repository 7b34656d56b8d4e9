/*
 * Composes the Korean texts about a refusing keychain from shared parts: its name, what the
 * refusal means and how to allow access.
 */
#include "VellumtapeCore/Accounts/KeychainRefusalText.h"

#include "VellumtapeCore/Support/KoreanParticle.h"

namespace vt {

QString KeychainRefusalText::keychainName(KeychainKind kind) {
    return kind == KeychainKind::kdeWallet ? QStringLiteral("KDE 지갑(KWallet)") : QStringLiteral("키링(Secret Service)");
}

QString KeychainRefusalText::howToAllow(KeychainKind kind) {
    // Here, as in keychainName() and atSignIn(), any kind but kdeWallet gets the Secret Service
    // wording, so a new KeychainKind needs its own case in all three.
    if (kind == KeychainKind::kdeWallet)
        return QStringLiteral("허용하려면 로그인할 때 뜨는 KDE 지갑 창에서 지갑을 만들거나(새 지갑은 [다음]) 지갑 암호를 넣어 여세요. "
                              "KDE 지갑을 꺼 두었다면 시스템 설정의 KDE 지갑에서 지갑 사용을 켜세요.");
    return QStringLiteral("허용하려면 로그인할 때 뜨는 키링 창에서 암호를 넣어 잠금을 풀거나 새 키링을 만드세요.");
}

QString KeychainRefusalText::atStart(const KeychainRefusal& refusal) {
    // The Korean subject particle changes with the sound before it, so it is attached to the
    // chosen name and not written into the template.
    return QStringLiteral("%1 저장된 로그인 정보를 내주지 않았습니다. 이대로는 vellumtape가 로그인을 보관할 수 없어 "
                          "시작할 때마다 로그인을 다시 묻습니다.\n")
               .arg(KoreanParticle::attach(keychainName(refusal.keychain), KoreanParticle::Pair::subject)) +
           howToAllow(refusal.keychain);
}

QString KeychainRefusalText::atSignIn(const KeychainRefusal& refusal) {
    const QString why = refusal.keychain == KeychainKind::kdeWallet ? QStringLiteral("지갑 만들기나 접근 허용을 취소함")
                                                                    : QStringLiteral("잠금 풀기를 취소함");
    // Both values are filled in by one arg() call on the template, before the advice is appended,
    // so a percent sign in the advice would be left alone.
    return QStringLiteral("로그인 정보를 저장하지 못해 로그인을 마치지 못했습니다.\n%1 저장을 거절했습니다(%2). 이대로는 "
                          "로그인을 보관할 수 없어 시작할 때마다 로그인을 다시 물어야 합니다.\n")
               .arg(KoreanParticle::attach(keychainName(refusal.keychain), KoreanParticle::Pair::subject), why) +
           howToAllow(refusal.keychain) + QStringLiteral(" 그런 뒤 다시 로그인하세요.");
}

} // namespace vt
