#include "Stores/BootSequence.h"

#include "Logging/DebugLog.h"
#include "Support/SafeFile.h"

#include <QRegularExpression>

#include <algorithm>

namespace vt {

namespace {

// A boot id as a chunk's reading carries it.
bool isBootId(const QString& line) {
    static const QRegularExpression id(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z-]{1,64}")));
    return id.match(line).hasMatch();
}

// Far more boots than three hours of chunks can hold.
constexpr qint64 readLimit = 64 * 1024;

} // namespace

QStringList BootSequence::read() const {
    QStringList out;
    const std::optional<QByteArray> bytes = readRegularFile(path_, readLimit);
    if (!bytes) return out;
    for (const QByteArray& line : bytes->split('\n')) {
        const QString id = QString::fromLatin1(line);
        if (isBootId(id) && !out.contains(id)) out << id;
    }
    return out;
}

QStringList BootSequence::including(const std::optional<QString>& current, const QHash<QString, double>& present) const {
    const QStringList kept = read();
    if (!current || kept.contains(*current)) return kept;
    QStringList order;
    for (const QString& id : kept)
        if (present.contains(id) && id != *current) order << id;
    QStringList unknown;
    for (auto it = present.begin(); it != present.end(); ++it)
        if (!order.contains(it.key()) && it.key() != *current) unknown << it.key();
    std::sort(unknown.begin(), unknown.end(), [&](const QString& a, const QString& b) {
        return present.value(a) != present.value(b) ? present.value(a) < present.value(b) : a < b;
    });
    order << unknown << *current;
    try {
        writeFileAtomically(path_, order.join(u'\n').toLatin1() + '\n');
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("부팅 순서를 적지 못함: %1").arg(QString::fromUtf8(e.what())));
    }
    return order;
}

} // namespace vt
