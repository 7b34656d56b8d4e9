#include "VellumtapeCore/Support/KoreanParticle.h"

#include <algorithm>

namespace vt {

namespace {

using Ending = KoreanParticle::Ending;

bool isLatin(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isVowelLetter(QChar c) { return QStringLiteral("aeiouAEIOU").contains(c); }

// Closing marks and spaces after a word are not read aloud.
bool isSilentTail(QChar c) {
    if (c.isSpace() || c == u'"' || c == u'\'' || c == u'.' || c == u'…' || c == u'_' || c == u'*' || c == u'`' || c == KoreanParticle::joiner) return true;
    const auto category = c.category();
    return category == QChar::Punctuation_Close || category == QChar::Punctuation_FinalQuote;
}

Ending hangulEnding(char16_t syllable) {
    const int final = (syllable - 0xAC00) % 28;
    if (final == 0) return Ending::vowel;
    return final == 8 ? Ending::rieul : Ending::consonant;
}

// A digit read in English, as in "mp3" or "H264".
Ending englishDigit(QChar d) {
    switch (d.unicode()) {
    case u'1': // one
    case u'7': // seven
    case u'8': // eight
    case u'9': // nine
        return Ending::consonant;
    default: return Ending::vowel; // zero two three four five six
    }
}

// A run of digits read as a Korean number: 0 영, 7 칠, 10 십, 300 삼백, 2000 이천, 10000 만 …
Ending koreanNumber(const QString& digits) {
    qsizetype zeros = 0;
    while (zeros < digits.size() && digits[digits.size() - 1 - zeros] == u'0') ++zeros;
    if (zeros == digits.size()) return Ending::consonant; // 영
    if (zeros == 0) {
        switch (digits.back().unicode()) {
        case u'1': // 일
        case u'7': // 칠
        case u'8': // 팔
            return Ending::rieul;
        case u'3': // 삼
        case u'6': // 육
            return Ending::consonant;
        default: return Ending::vowel; // 이 사 오 구
        }
    }
    if (zeros >= 12 && zeros < 16) return Ending::vowel; // 조
    return Ending::consonant;                            // 십 백 천 만 억 경
}

// A Latin letter's name: 엘, 엠, 엔, 알 end in a consonant; 에이, 비, 엑스 … in a vowel.
Ending letterName(QChar c) {
    switch (c.toLower().unicode()) {
    case u'l':
    case u'r': return Ending::rieul;
    case u'm':
    case u'n': return Ending::consonant;
    default: return Ending::vowel;
    }
}

// A Latin word as Korean writes it: "slack" 슬랙, "google" 구글, "drive" 드라이브.
Ending wordEnding(const QString& word) {
    const QString w = word.toLower();
    const qsizetype n = w.size();
    const QChar last = w.back();
    const QChar before = n >= 2 ? w[n - 2] : QChar();
    // The letter before the last sound, looking past a doubled consonant ("app", "scott").
    const QChar vowelSide = (n >= 3 && before == last) ? w[n - 3] : before;
    if (w.endsWith(QLatin1String("ng"))) return Ending::consonant;
    switch (last.unicode()) {
    case u'm':
    case u'n': return Ending::consonant;
    case u'l': return Ending::rieul;
    case u'e':
        if (before == u'l') return Ending::rieul;                     // 구글, 파일
        if (before == u'm' || before == u'n') return Ending::consonant; // 홈, 라인
        return Ending::vowel;                                         // 드라이브, 사이트
    case u'k':
        return isVowelLetter(vowelSide) || before == u'c' ? Ending::consonant : Ending::vowel; // 슬랙 / 데스크
    case u'p':
    case u't':
    case u'c':
    case u'b': return isVowelLetter(vowelSide) ? Ending::consonant : Ending::vowel; // 앱, 챗, 맥, 웹 / 헬프, 테스트
    default: return Ending::vowel; // 서버, 로그, 택스 …
    }
}

Ending latinEnding(const QString& run) {
    if (run.size() == 1) return letterName(run.back());
    const bool anyVowel = std::any_of(run.cbegin(), run.cend(), [](QChar c) { return isVowelLetter(c) || c == u'y' || c == u'Y'; });
    const bool upper = run == run.toUpper();
    // Read letter by letter: no vowel to carry a word ("txt", "HTTP"), or a short capital
    // abbreviation ("DM", "API", "URL").
    if (!anyVowel || (upper && run.size() <= 3)) return letterName(run.back());
    return wordEnding(run);
}

} // namespace

KoreanParticle::Ending KoreanParticle::ending(const QString& word) {
    qsizetype end = word.size();
    while (end > 0 && isSilentTail(word[end - 1])) --end;
    if (end == 0) return Ending::vowel;
    const QChar last = word[end - 1];
    const char16_t u = last.unicode();
    if (u >= 0xAC00 && u <= 0xD7A3) return hangulEnding(u);
    if (u == 0x3139) return Ending::rieul;                  // ㄹ
    if (u >= 0x3131 && u <= 0x314E) return Ending::consonant; // ㄱ … ㅎ
    if (isDigit(last)) {
        qsizetype start = end;
        while (start > 0 && isDigit(word[start - 1])) --start;
        if (start > 0 && isLatin(word[start - 1])) return englishDigit(last);
        return koreanNumber(word.mid(start, end - start));
    }
    if (isLatin(last)) {
        qsizetype start = end;
        while (start > 0 && isLatin(word[start - 1])) --start;
        return latinEnding(word.mid(start, end - start));
    }
    return Ending::vowel;
}

QString KoreanParticle::of(const QString& word, Pair pair) {
    const Ending e = ending(word);
    const bool closed = e != Ending::vowel;
    switch (pair) {
    case Pair::subject: return closed ? QStringLiteral("이") : QStringLiteral("가");
    case Pair::object: return closed ? QStringLiteral("을") : QStringLiteral("를");
    case Pair::topic: return closed ? QStringLiteral("은") : QStringLiteral("는");
    case Pair::with: return closed ? QStringLiteral("과") : QStringLiteral("와");
    case Pair::toward: return e == Ending::consonant ? QStringLiteral("으로") : QStringLiteral("로");
    }
    return {};
}

QString KoreanParticle::attach(const QString& word, Pair pair) { return attach(word, of(word, pair)); }

QString KoreanParticle::attach(const QString& word, const QString& particle) {
    QString out = word;
    for (QChar c : particle) {
        out += QChar(joiner);
        out += c;
    }
    return out;
}

} // namespace vt
