#include "VellumtapeCore/Transcription/NameVariants.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <QSet>

namespace vt {

QStringList NameVariants::variants(const QString& name) {
    const QString t = TextUnicode::trimmed(name);
    // Three UTF-16 units that are each a precomposed syllable are exactly three
    // characters of one scalar each; a syllable followed by a separate jamo is longer.
    if (t.size() != 3) return {};
    for (const QChar c : t)
        if (c.unicode() < 0xAC00 || c.unicode() > 0xD7A3) return {};
    const QString given = t.mid(1);
    return {given, given + QStringLiteral("님")};
}

QStringList NameVariants::expand(const QStringList& names) {
    QStringList out;
    if (names.isEmpty()) return out;
    QSet<QString> seen;
    for (const QString& n : names) seen.insert(TextUnicode::trimmed(n));
    for (const QString& n : names) {
        for (const QString& v : variants(n)) {
            if (!seen.contains(v)) out.append(v);
            seen.insert(v);
        }
    }
    return out;
}

} // namespace vt
