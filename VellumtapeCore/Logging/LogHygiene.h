#pragma once

#include <QString>

namespace vt {

// The one-line summary through which an HTTP error reply may enter a log line or an
// error message: e-mail addresses and Korean text removed, the quote cut to 40 characters.
struct LogHygiene {
    static QString responseSummary(int status, const QString& body);
    // The quoted part alone: the first non-empty line of `body` with e-mail addresses
    // replaced by "<email>", Korean text deleted, spaces and tabs trimmed, cut to
    // `maxCharacters` characters. For error messages that quote a server's reply.
    static QString cleanedLine(const QString& body, qsizetype maxCharacters);
};

} // namespace vt
