#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace vt {

// Korea Standard Time: "Asia/Seoul" from the zone database, or a fixed +09:00 where the
// database lacks it (Korea has kept +09:00 without daylight saving since 1988).
inline QTimeZone koreaTimeZone() {
    static const QTimeZone zone = [] {
        QTimeZone z("Asia/Seoul");
        return z.isValid() ? z : QTimeZone(9 * 3600);
    }();
    return zone;
}

inline QDateTime inKoreaTime(const QDateTime& t) { return t.toTimeZone(koreaTimeZone()); }

} // namespace vt
