#pragma once

#include <QString>

#include <optional>

namespace vt {

// Names of chunks kept outside the rolling buffer (archive and manual recordings): the
// start instant to the millisecond as local date and time plus the UTC offset in force,
// "2024-05-01T13-05-09.123+0900.m4a". Every name converts back to its exact instant from
// its own offset field, without a time-zone database. Pure functions, any thread.
struct ArchiveName {
    static constexpr const char* fileExtension = "m4a";
    static constexpr int fileNameLength = 32;

    // The offset (seconds east of UTC) of the system time zone at `start` (seconds since
    // 1970), daylight saving time included.
    static int currentOffset(double start);

    // "yyyy-MM-dd" of the instant's local date.
    static QString dayFolder(double start, int offset);

    // The 32-character file name.
    static QString fileName(double start, int offset);

    // The instant that a well-formed name encodes; nothing for any other string.
    static std::optional<double> start(const QString& fileName);

    struct Fields {
        qint64 year;
        int month, day, hour, minute, second, millisecond;
    };
    static Fields fields(double start, int offset);
    static void civilFromDays(qint64 z, qint64& year, int& month, int& day);
    static qint64 daysFromCivil(qint64 y, int m, int d);
};

} // namespace vt
