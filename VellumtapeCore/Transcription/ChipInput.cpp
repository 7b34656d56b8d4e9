/*
 * Turns text into a list of unique chips, line by line and then comma by comma.
 */
#include "VellumtapeCore/Transcription/ChipInput.h"

#include "VellumtapeCore/Support/TextUnicode.h"

#include <QSet>

namespace vt {

QStringList ChipInput::chips(const QString& text) {
    QStringList out;
    QSet<QString> kept;
    for (const QString& line : TextUnicode::lines(text)) {
        for (const QString& piece : line.split(QLatin1Char(','))) {
            const QString t = TextUnicode::trimmed(piece);
            // Compared after trimming and case-sensitively: "a, b,,a,A" gives a, b, A.
            if (t.isEmpty() || kept.contains(t)) continue;
            kept.insert(t);
            out.append(t);
        }
    }
    return out;
}

} // namespace vt
