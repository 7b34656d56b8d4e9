#include "VellumtapeCore/Audio/BootTime.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>

#include <sys/xattr.h>
#include <time.h>

namespace vt {

namespace {

constexpr const char* attributeName = "user.vellumtape.boot";

// "/proc/sys/kernel/random/boot_id": new at every boot, the same for every process of one.
const QString& bootId() {
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromLatin1(file.read(64)).trimmed();
    }();
    return id;
}

} // namespace

std::optional<BootTime> BootTime::now() {
    if (bootId().isEmpty()) return std::nullopt;
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return std::nullopt;
    return BootTime{bootId(), double(ts.tv_sec) + double(ts.tv_nsec) / 1e9};
}

std::optional<BootTime> BootTime::of(const QString& path) {
    char value[128];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), attributeName, value, sizeof value);
    if (n <= 0) return std::nullopt;
    // Exactly as `stamp` writes it, "<boot id> <seconds>.<six places>": anything else (a cut
    // or padded value, an exponent, a sign, "inf" or "nan") was not written by it, and a
    // damaged reading is worse than none.
    static const QRegularExpression written(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9A-Za-z-]{1,64}) ([0-9]{1,10}\\.[0-9]{6})")));
    const QRegularExpressionMatch match = written.match(QString::fromLatin1(value, n));
    if (!match.hasMatch()) return std::nullopt;
    const BootTime reading{match.captured(1), match.captured(2).toDouble()};
    if (!reading.possible()) return std::nullopt;
    return reading;
}

bool BootTime::possible() const { return std::isfinite(seconds) && seconds >= earliest && seconds < 1e10; }

void BootTime::stamp(const QString& path) const {
    const QByteArray value = boot.toLatin1() + ' ' + QByteArray::number(seconds, 'f', 6);
    ::lsetxattr(QFile::encodeName(path).constData(), attributeName, value.constData(), size_t(value.size()), 0);
}

} // namespace vt
