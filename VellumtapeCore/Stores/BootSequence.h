#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

// The order in which the boots whose chunks lie in the rolling buffer ran, oldest first,
// kept in a small file of the buffer ("boots", one boot id a line). Chunk names cannot tell
// it once the wall clock stepped across a reboot, and a boot-clock reading names its boot
// but not when that boot ran. What is certain when a boot first meets the buffer is that
// every boot whose chunks already lie there ran before it: the boot then writes itself
// after them. The file holds only boots that still have chunks, and one more line a boot.
class BootSequence {
public:
    explicit BootSequence(QString path) : path_(std::move(path)) {}

    // The boots as the file keeps them; none when it is missing or unreadable. Lines that
    // are no boot id are skipped.
    QStringList read() const;

    // The order of the boots of `present` (each with the newest name of its chunks) and of
    // `current`: every one of them, as kept where the file names them. A boot the file does
    // not name goes just before `current` (with several, by their newest names): when
    // `current` first meets the buffer, that is every boot whose chunks lie there; later, a
    // boot the file lost (damaged, or written by hand). When anything was added the order is
    // written, without the boots that no longer have chunks, so that the next boot finds it
    // (a failed write only loses that: the order is given all the same). Without a
    // `current` boot, the order as kept.
    QStringList including(const std::optional<QString>& current, const QHash<QString, double>& present) const;

private:
    QString path_;
};

} // namespace vt
