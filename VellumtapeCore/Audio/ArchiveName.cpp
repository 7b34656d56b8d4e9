/*
 * Turns an instant into a fixed-width local name and back, using integer calendar arithmetic.
 * fields() rounds to milliseconds, shifts by the offset and splits the result into a day number
 * and a time of day; civilFromDays makes the date from the day number. start() checks the name's
 * layout, rebuilds the day number with daysFromCivil and takes the name's own offset off again.
 * Only currentOffset asks for the system time zone.
 */
#include "VellumtapeCore/Audio/ArchiveName.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace vt {

namespace {

// Floor division for a negative-capable dividend and positive divisor.
qint64 floorDiv(qint64 a, qint64 b) {
    // Plain division rounds towards zero and would put instants before 1970 on the wrong day. For
    // local = -1 ms, (-1 - 86399999) / 86400000 gives day -1, which leaves 86399999 ms: the last
    // millisecond of 1969-12-31.
    return a >= 0 ? a / b : (a - (b - 1)) / b;
}

// Reads `count` ASCII digits at `at`; nothing when any byte is not a digit.
std::optional<qint64> number(const QByteArray& bytes, int at, int count) {
    qint64 value = 0;
    // There is no bounds check: the caller must already know that `at + count` lies within the
    // bytes.
    for (int i = at; i < at + count; ++i) {
        const char c = bytes[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

int ArchiveName::currentOffset(double start) {
    const qint64 ms = std::llround(start * 1000.0);
    const QTimeZone system = QTimeZone::systemTimeZone();
    if (system.isValid()) return system.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    // A zone Qt cannot name (TZ given as a file path, for one) is still the clock the C
    // library shows the user: take the offset of local time at that instant from it.
    return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
}

void ArchiveName::civilFromDays(qint64 z, qint64& year, int& month, int& day) {
    // Counts days from 0000-03-01 instead of 1970-01-01: with years that begin in March, the leap
    // day comes last and shifts no month. Day 0 becomes 719468: era 4, day 135080 of it, year 369
    // of the era, day 306 of that year, month index 10, hence 1970-01-01.
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

qint64 ArchiveName::daysFromCivil(qint64 y, int m, int d) {
    // January and February belong to the March-based year before; civilFromDays adds that year
    // back at its end.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

ArchiveName::Fields ArchiveName::fields(double start, int offset) {
    const qint64 ms = std::llround(start * 1000.0);
    const qint64 local = qint64(offset) * 1000 + ms;
    constexpr qint64 msPerDay = 86400000;
    const qint64 day = floorDiv(local, msPerDay);
    const qint64 msOfDay = local - day * msPerDay;
    Fields f{};
    civilFromDays(day, f.year, f.month, f.day);
    f.hour = int(msOfDay / 3600000);
    f.minute = int(msOfDay / 60000 - qint64(f.hour) * 60);
    f.second = int(msOfDay / 1000 - (msOfDay / 60000) * 60);
    f.millisecond = int(msOfDay % 1000);
    return f;
}

QString ArchiveName::dayFolder(double start, int offset) {
    const Fields f = fields(start, offset);
    return QString::asprintf("%04lld-%02d-%02d", static_cast<long long>(f.year), f.month, f.day);
}

QString ArchiveName::fileName(double start, int offset) {
    const Fields f = fields(start, offset);
    const char sign = offset >= 0 ? '+' : '-';
    // The sign is written separately, so the digits come from the magnitude: -12600 gives 3 hours
    // and 30 minutes, "-0330". Widening before negating keeps the smallest int from overflowing.
    const qint64 absolute = offset >= 0 ? qint64(offset) : -qint64(offset);
    const qint64 hours = absolute / 3600;
    const qint64 minutes = absolute / 60 - (absolute / 3600) * 60;
    return QString::asprintf("%04lld-%02d-%02dT%02d-%02d-%02d.%03d%c%02lld%02lld.%s",
                             static_cast<long long>(f.year), f.month, f.day, f.hour, f.minute, f.second,
                             f.millisecond, sign, static_cast<long long>(hours),
                             static_cast<long long>(minutes), fileExtension);
}

std::optional<double> ArchiveName::start(const QString& fileName) {
    const QByteArray b = fileName.toUtf8();
    // Counted in UTF-8 bytes, and checked first because every fixed index below relies on it.
    if (b.size() != fileNameLength) return std::nullopt;
    if (b[4] != '-' || b[7] != '-' || b[10] != 'T' || b[13] != '-' || b[16] != '-' || b[19] != '.' ||
        b[28] != '.')
        return std::nullopt;
    if (!b.endsWith(".m4a")) return std::nullopt;
    int sign;
    if (b[23] == '+') sign = 1;
    else if (b[23] == '-') sign = -1;
    else return std::nullopt;

    const auto year = number(b, 0, 4), month = number(b, 5, 2), day = number(b, 8, 2);
    const auto hour = number(b, 11, 2), minute = number(b, 14, 2), second = number(b, 17, 2);
    const auto ms = number(b, 20, 3), offHours = number(b, 24, 2), offMinutes = number(b, 26, 2);
    if (!year || !month || !day || !hour || !minute || !second || !ms || !offHours || !offMinutes)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59 ||
        *offHours > 23 || *offMinutes > 59)
        return std::nullopt;

    const qint64 local = daysFromCivil(*year, int(*month), int(*day)) * 86400 + *hour * 3600 + *minute * 60 + *second;
    // Local time is ahead of UTC by the offset, so it is subtracted: +0900 gives 32400 seconds,
    // and 13:05:09 becomes 04:05:09 UTC.
    const qint64 offsetSeconds = sign * (*offHours * 3600 + *offMinutes * 60);
    return double(*ms) / 1000.0 + double(local - offsetSeconds);
}

} // namespace vt
