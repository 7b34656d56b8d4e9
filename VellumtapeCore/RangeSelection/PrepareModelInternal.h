#pragma once

// Helpers that the PrepareModel*.cpp files share; nothing else includes this.

#include "Support/Error.h"

#include <QDateTime>
#include <QString>

#include <cmath>
#include <exception>

namespace vt::prepareModelInternal {

inline QString key(const char* name) { return QString::fromLatin1(name); }

inline QDateTime localTime(double epochSeconds) { return QDateTime::fromMSecsSinceEpoch(std::llround(epochSeconds * 1000)); }

} // namespace vt::prepareModelInternal

namespace vt {
using namespace prepareModelInternal;
} // namespace vt
