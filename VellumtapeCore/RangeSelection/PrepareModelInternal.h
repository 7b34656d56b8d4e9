#pragma once

// Helpers that the PrepareModel*.cpp files share; nothing else includes this.

#include "Support/Error.h"

#include <QDateTime>
#include <QString>

#include <cmath>
#include <exception>

namespace vt::prepareModelInternal {

inline QString key(const char* name) { return QString::fromLatin1(name); }

inline QString errorText(const std::exception& e) {
    if (const auto* err = dynamic_cast<const Error*>(&e)) return err->message();
    return QString::fromUtf8(e.what());
}

inline QDateTime localTime(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(std::llround(epochSeconds * 1000)); }

} // namespace vt::prepareModelInternal

namespace vt {
using namespace prepareModelInternal;
} // namespace vt
