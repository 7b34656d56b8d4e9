/*
 * Cuts and counts text by grapheme cluster and splits it into lines. The cluster functions walk
 * QTextBoundaryFinder's boundaries and take the stretch between two of them as one character,
 * while lines and trimmed go through single UTF-16 units and share isNewline.
 */
#include "VellumtapeCore/Support/TextUnicode.h"

#include <QTextBoundaryFinder>

namespace vt {

QStringList TextUnicode::graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

int TextUnicode::graphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype last = 0;
    while (finder.toNextBoundary() != -1) {
        if (finder.position() > last) ++count;
        last = finder.position();
    }
    return count;
}

QString TextUnicode::graphemePrefix(const QString& text, int count) {
    // Needed because `seen` is at least 1 when compared: a count of 0 would never match and the
    // whole text would come back.
    if (count <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype last = 0;
    while (finder.toNextBoundary() != -1) {
        if (finder.position() > last) {
            ++seen;
            last = finder.position();
            if (seen == count) return text.left(last);
        }
    }
    return text;
}

bool TextUnicode::isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList TextUnicode::lines(const QString& text) {
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isNewline(c)) {
            out.append(current);
            current.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        } else {
            current.append(c);
        }
    }
    // The last line is added even when empty: "a\n" gives "a" and "", and empty text gives one
    // empty line.
    out.append(current);
    return out;
}

QString TextUnicode::trimmed(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && (text.at(b).isSpace() || isNewline(text.at(b)))) ++b;
    while (e > b && (text.at(e - 1).isSpace() || isNewline(text.at(e - 1)))) --e;
    return text.mid(b, e - b);
}

} // namespace vt
