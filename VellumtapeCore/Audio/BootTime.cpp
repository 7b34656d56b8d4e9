#include "Audio/BootTime.h"

#include <QFile>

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
    // "<boot id> <seconds>"
    const QString text = QString::fromLatin1(value, n);
    const qsizetype space = text.indexOf(u' ');
    if (space <= 0) return std::nullopt;
    bool ok = false;
    const double seconds = text.mid(space + 1).toDouble(&ok);
    if (!ok || !(seconds >= 0)) return std::nullopt;
    return BootTime{text.left(space), seconds};
}

void BootTime::stamp(const QString& path) const {
    const QByteArray value = boot.toLatin1() + ' ' + QByteArray::number(seconds, 'f', 6);
    ::lsetxattr(QFile::encodeName(path).constData(), attributeName, value.constData(), size_t(value.size()), 0);
}

} // namespace vt
