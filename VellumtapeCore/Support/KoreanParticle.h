#pragma once

#include <QString>

namespace vt {

// The Korean particle that follows a word from outside the program (a name, a version,
// a file type, a product), chosen by the word's last sound as it is read aloud:
//   - a Hangul syllable by its final consonant (ㄹ counts apart for 으로/로);
//   - digits as Korean numbers ("1.4.0" ends in 영, "10" in 십, "3" in 삼), except digits
//     glued to a Latin letter, which are read in English ("mp3" ends in 스리);
//   - Latin letters as a word where they make one ("Tessavin" 테사빈, "Google" 구글,
//     "Drive" 드라이브), letter by letter where they do not ("txt" 티엑스티, "DM" 디엠,
//     a lone "n" 엔);
//   - closing quotes, brackets, markup marks and spaces at the end are not read.
// The word and its particle are joined so that a wrapping label never puts the particle
// alone at the start of a line (U+2060 WORD JOINER, drawn as nothing).
class KoreanParticle {
public:
    enum class Pair {
        subject, // 이/가
        object,  // 을/를
        topic,   // 은/는
        with,    // 과/와
        toward,  // 으로/로
    };
    enum class Ending { vowel, rieul, consonant };

    static Ending ending(const QString& word);
    // The particle alone, e.g. "으로" for "Tessavin".
    static QString of(const QString& word, Pair pair);
    // The word with its particle, kept on one line: attach("txt", object) is "txt를".
    static QString attach(const QString& word, Pair pair);
    // The word with a particle that does not change with the sound (에, 에서, 의), kept on one line.
    static QString attach(const QString& word, const QString& particle);

    static constexpr char16_t joiner = u'\u2060';
};

} // namespace vt
