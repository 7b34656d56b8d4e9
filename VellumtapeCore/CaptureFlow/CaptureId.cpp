/*
 * Builds capture ids from a prefix and a time in whole milliseconds, and numbers an id that is
 * already in use.
 */
#include "VellumtapeCore/CaptureFlow/CaptureId.h"

#include <QtGlobal>

namespace vt {

const QString CaptureId::rangePrefix = QStringLiteral("tmp-");
const QString CaptureId::filePrefix = QStringLiteral("file-");

namespace {
// The cast cuts the fraction off: 12.3456 seconds gives "12345".
QString milliseconds(double seconds) { return QString::number(qint64(seconds * 1000)); }
} // namespace

QString CaptureId::forRange(double endSeconds) { return rangePrefix + milliseconds(endSeconds); }

QString CaptureId::forFiles(double nowSeconds) { return filePrefix + milliseconds(nowSeconds); }

QString CaptureId::unique(const QString& base, const std::function<bool(const QString&)>& taken) {
    if (!taken(base)) return base;
    // Counting starts at 2 because the bare base stands for the first.
    for (int n = 2;; ++n) {
        const QString candidate = base + u'-' + QString::number(n);
        if (!taken(candidate)) return candidate;
    }
}

} // namespace vt
