#pragma once

#include <QString>

namespace vt {

// The one-line summary through which an HTTP error reply may enter a log line or an
// error message: e-mail addresses and Korean text removed, the quote cut to 40 characters.
struct LogHygiene {
    static QString responseSummary(int status, const QString& body);
};

} // namespace vt
