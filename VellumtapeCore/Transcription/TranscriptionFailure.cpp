/*
 * Turns the error of a failed transcription into a decision about the keyterms of the next
 * attempt. The path runs from failureText, which takes the text out of an exception, to classify,
 * which picks one of three kinds, and then to retryKeyterms and message, which both switch on that
 * kind. The sentence shown to the user describes what retryKeyterms does, so the two must change
 * together.
 */
#include "VellumtapeCore/Transcription/TranscriptionFailure.h"

#include "VellumtapeCore/Support/KoreanParticle.h"
#include "VellumtapeCore/Transcription/Keyterm.h"
#include "VellumtapeCore/Transcription/TranscriptionError.h"

namespace vt {

TranscriptionFailure TranscriptionFailure::rejectedKeyterms(QStringList terms) {
    return {Kind::rejectedKeyterms, std::move(terms), {}};
}

TranscriptionFailure TranscriptionFailure::other(QString text) { return {Kind::other, {}, std::move(text)}; }

TranscriptionFailure TranscriptionFailure::rejectedKeytermsUnknown() { return {Kind::rejectedKeytermsUnknown, {}, {}}; }

TranscriptionFailure TranscriptionFailure::classify(const QString& serverError, const std::optional<QStringList>& keyterms) {
    // QString::toLower applies the full Unicode case mapping.
    if (!serverError.toLower().contains(QLatin1String("keyword"))) return other(serverError);
    // The blame comes from running Keyterm::isEligible over the sent terms again, not from the
    // server's text. An absent list blames nothing and ends as the unknown kind.
    QStringList blamed;
    if (keyterms)
        for (const QString& term : *keyterms)
            if (!Keyterm::isEligible(term)) blamed.append(term);
    if (!blamed.isEmpty()) return rejectedKeyterms(blamed);
    return rejectedKeytermsUnknown();
}

QString TranscriptionFailure::failureText(const std::exception& error) {
    if (const auto* e = dynamic_cast<const TranscriptionError*>(&error)) {
        if (e->code() == TranscriptionErrorCode::serverError) return e->body();
        if (e->code() == TranscriptionErrorCode::failed) return e->reason();
    }
    // Empty text contains no "keyword", so classify makes a time-out or an unreachable server
    // `other`, and retryKeyterms then leaves the terms as they were.
    return {};
}

std::optional<QStringList> TranscriptionFailure::retryKeyterms(const std::optional<QStringList>& sent) const {
    switch (kind_) {
    case Kind::other:
        return sent;
    case Kind::rejectedKeytermsUnknown:
        return std::nullopt;
    case Kind::rejectedKeyterms: {
        // Sent [A, B, C] with B rejected gives [A, C]. Sent [B] alone leaves nothing and gives
        // absent, keeping the rule that a keyterm list is never empty.
        QStringList kept;
        if (sent)
            for (const QString& term : *sent)
                if (!terms_.contains(term)) kept.append(term);
        if (kept.isEmpty()) return std::nullopt;
        return kept;
    }
    }
    return sent;
}

QString TranscriptionFailure::message() const {
    switch (kind_) {
    case Kind::rejectedKeyterms: {
        QStringList quoted;
        for (const QString& term : terms_) quoted.append(QStringLiteral("「") + term + QStringLiteral("」"));
        return QStringLiteral("전사 서버가 키워드를 거부했습니다 — ") + KoreanParticle::attach(quoted.join(QLatin1Char(' ')), QStringLiteral("에"))
               + QStringLiteral(" 쓸 수 없는 문자가 있습니다. 그 용어를 빼고 다시 시도합니다.");
    }
    case Kind::other:
        return QStringLiteral("전사 실패: ") + text_;
    case Kind::rejectedKeytermsUnknown:
        break;
    }
    return QStringLiteral("전사 서버가 키워드를 거부했습니다. 어느 용어인지 알 수 없어 용어 힌트 없이 다시 시도합니다 — "
                          "이름 받아쓰기가 조금 부정확할 수 있습니다.");
}

} // namespace vt
