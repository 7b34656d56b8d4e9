#pragma once

#include <QDateTime>
#include <QString>

namespace vt {

// The calendar day in Korea time ("yyyy-MM-dd") that usage reports are grouped by.
struct KSTDay {
    static QString string(const QDateTime& t);
};

} // namespace vt
