#pragma once

#include <QString>
#include <QStringList>

namespace vt {

// Given-name forms of Korean names, which people use in speech: "김철수" is also
// called "철수" and "철수님".
struct NameVariants {
    // [given name, given name + "님"] for a trimmed name of exactly three precomposed
    // Hangul syllables; nothing otherwise.
    static QStringList variants(const QString& name);
    // The variants of every name, in order, without the names themselves and without repeats.
    static QStringList expand(const QStringList& names);
};

} // namespace vt
