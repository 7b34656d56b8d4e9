#pragma once

#include <QString>

#include <optional>

namespace vt {

// A reading of the clock that counts from the machine's boot and runs on through suspend
// (CLOCK_BOOTTIME). Unlike the wall clock it never steps, so two readings of one boot are
// apart by the time that really passed. A reboot starts it again: a reading names its boot.
//
// A chunk carries the reading taken when it was opened, as the extended attribute
// "user.vellumtape.boot" of its file: the file's bytes and name stay as they are, and the
// reading goes wherever the file is renamed and goes away with it.
struct BootTime {
    QString boot;       // the kernel's id of the boot
    double seconds = 0; // on that boot's clock

    // This boot's clock now; nothing where it cannot be read.
    static std::optional<BootTime> now();

    // The reading kept on the file at `path` (a symlink is not followed); nothing when it
    // has none, cannot say, or holds something else.
    static std::optional<BootTime> of(const QString& path);
    // Keeps this reading on the file at `path`. Where that fails (a file system without
    // extended attributes) the file goes without: it is then placed by its name alone.
    void stamp(const QString& path) const;

    friend bool operator==(const BootTime&, const BootTime&) = default;
};

} // namespace vt
