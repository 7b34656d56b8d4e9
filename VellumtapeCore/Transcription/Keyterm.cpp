/*
 * Decides whether a single term may be used as a keyterm, measuring the trimmed text in grapheme
 * clusters; maxCount is not checked here.
 */
#include "VellumtapeCore/Transcription/Keyterm.h"

#include "VellumtapeCore/Support/TextUnicode.h"

namespace vt {

const QString& Keyterm::disallowed() {
    static const QString chars = QStringLiteral("[]{}<>\\");
    return chars;
}

bool Keyterm::isEligible(const QString& term) {
    const QString t = TextUnicode::trimmed(term);
    if (t.isEmpty()) return false;
    const QStringList characters = TextUnicode::graphemes(t);
    if (characters.size() > maxCharacters) return false;
    for (const QChar c : t)
        if (disallowed().contains(c)) return false;
    // QChar::isSpace is Unicode's White_Space property (all of it lies in the BMP).
    int spaces = 0;
    // Clusters are never empty, so at(0) exists. Four inner spaces pass, five fail.
    for (const QString& character : characters)
        if (character.at(0).isSpace()) ++spaces;
    return spaces <= maxSpaces;
}

} // namespace vt
