/*
 * Converts to Korea time first: 15:30 UTC already falls on the next day.
 */
#include "VellumtapeCore/Usage/KSTDay.h"

#include "VellumtapeCore/Support/KoreaTime.h"

namespace vt {

QString KSTDay::string(const QDateTime& t) {
    return inKoreaTime(t).date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace vt
