#pragma once

#include <QString>
#include <QStringList>

namespace vt {

// Character counts and cuts by user-perceived characters (grapheme clusters), the way
// people count the letters of a name or a message.
struct TextUnicode {
    static int graphemeCount(const QString& text);
    static QString graphemePrefix(const QString& text, int count);
    static QStringList graphemes(const QString& text);
    // Splits at U+000A…U+000D, U+0085, U+2028, U+2029 (CR LF is one break).
    static QStringList lines(const QString& text);
    static bool isNewline(QChar c);
    // Trims Unicode white space and newlines at both ends.
    static QString trimmed(const QString& text);
};

} // namespace vt
