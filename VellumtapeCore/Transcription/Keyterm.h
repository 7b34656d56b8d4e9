#pragma once

#include <QString>

namespace vt {

// The local rule for terms the speech-to-text service accepts as keyterms.
struct Keyterm {
    static constexpr int maxCharacters = 50; // user-perceived characters, after trimming
    static constexpr int maxSpaces = 4;      // white-space characters inside a term
    static constexpr int maxCount = 40;      // terms sent with one request
    static const QString& disallowed();      // [ ] { } < > and the backslash

    static bool isEligible(const QString& term);
};

} // namespace vt
