/*
 * Stores a chunk's length as short decimal text in an extended attribute and reads it back
 * strictly, so that foreign content counts as no length.
 */
#include "VellumtapeCore/Audio/HeldLength.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/xattr.h>

namespace vt {

namespace {

constexpr const char* attributeName = "user.vellumtape.length";

} // namespace

std::optional<double> HeldLength::of(const QString& path) {
    char value[32];
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), attributeName, value, sizeof value);
    // Negative on any failure, including a value longer than the buffer; accepted text has at most
    // 13 characters.
    if (n <= 0) return std::nullopt;
    static const QRegularExpression written(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,6}\\.[0-9]{6}")));
    const QString text = QString::fromLatin1(value, n);
    if (!written.match(text).hasMatch()) return std::nullopt;
    const double seconds = text.toDouble();
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

void HeldLength::keep(const QString& path, double seconds) {
    // The negated comparison also refuses NaN; the upper bound matches the six integer digits the
    // reader accepts.
    if (!(seconds > 0) || seconds >= 1e6) return;
    const QByteArray value = QByteArray::number(seconds, 'f', 6);
    ::lsetxattr(QFile::encodeName(path).constData(), attributeName, value.constData(), size_t(value.size()), 0);
}

} // namespace vt
