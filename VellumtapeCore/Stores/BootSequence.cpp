#include "VellumtapeCore/Stores/BootSequence.h"

#include "VellumtapeCore/Logging/DebugLog.h"
#include "VellumtapeCore/Support/SafeFile.h"

#include <QSet>

#include <algorithm>

namespace vt {

namespace {

// A boot id as a chunk's reading carries it: 1 to 64 of [0-9A-Za-z-].
bool isBootId(const QByteArray& line) {
    if (line.isEmpty() || line.size() > 64) return false;
    return std::all_of(line.cbegin(), line.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

// Far more boots than three hours of chunks can hold. A longer file reads as none, and is
// never written: the oldest boots are left out of it first.
constexpr qint64 readLimit = 64 * 1024;

} // namespace

QStringList BootSequence::read() const {
    QStringList out;
    const std::optional<QByteArray> bytes = readRegularFile(path_, readLimit);
    if (!bytes) return out;
    QSet<QByteArray> seen;
    qsizetype from = 0;
    while (from < bytes->size()) {
        qsizetype to = bytes->indexOf('\n', from);
        if (to < 0) to = bytes->size();
        const QByteArray line = bytes->mid(from, to - from);
        from = to + 1;
        if (!isBootId(line) || seen.contains(line)) continue;
        seen.insert(line);
        out << QString::fromLatin1(line);
    }
    return out;
}

QStringList BootSequence::including(const std::optional<QString>& current, const QHash<QString, double>& present) const {
    const QStringList kept = read();
    if (!current) return kept;
    const QSet<QString> named(kept.cbegin(), kept.cend());
    QStringList unknown;
    for (auto it = present.begin(); it != present.end(); ++it)
        if (!named.contains(it.key()) && it.key() != *current) unknown << it.key();
    std::sort(unknown.begin(), unknown.end(), [&](const QString& a, const QString& b) {
        return present.value(a) != present.value(b) ? present.value(a) < present.value(b) : a < b;
    });
    const bool knowsCurrent = named.contains(*current);
    if (knowsCurrent && unknown.isEmpty()) return kept;

    // Every boot whose chunks lie here ran before this one unless the file says otherwise:
    // those it does not name go just before this boot, by their newest names. Boots the
    // file names that have no chunks any more are left out.
    QStringList order;
    qsizetype i = 0;
    for (; i < kept.size() && kept[i] != *current; ++i)
        if (present.contains(kept[i])) order << kept[i];
    order << unknown << *current;
    for (++i; i < kept.size(); ++i)
        if (present.contains(kept[i])) order << kept[i];

    QByteArray bytes = order.join(u'\n').toLatin1() + '\n';
    while (bytes.size() > readLimit) bytes.remove(0, bytes.indexOf('\n') + 1);
    try {
        writeFileAtomically(path_, bytes);
    } catch (const std::exception& e) {
        DebugLog::shared().record(QStringLiteral("부팅 순서를 적지 못함: %1").arg(QString::fromUtf8(e.what())));
    }
    return order;
}

} // namespace vt
