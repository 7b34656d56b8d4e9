#pragma once

#include <QString>
#include <QStringList>

namespace vt {

// How typed or pasted text becomes chips in the attendee and keyword fields.
struct ChipInput {
    // Splits at commas (U+002C only) and line breaks, trims each piece, drops empty
    // pieces and exact repeats; keeps the order of the text.
    static QStringList chips(const QString& text);
};

} // namespace vt
