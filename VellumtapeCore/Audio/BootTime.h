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

    // No chunk is opened before the machine has run this long: the kernel and the desktop
    // take longer to come up. A reading below it (0, a denormal) is no reading.
    static constexpr double earliest = 1;

    // The reading kept on the file at `path` (a symlink is not followed); nothing when it
    // has none, cannot say, or holds something else: anything but what `stamp` writes, or a
    // reading no clock can give (`possible`).
    static std::optional<BootTime> of(const QString& path);
    // Keeps this reading on the file at `path`. Where that fails (a file system without
    // extended attributes) the file goes without: it is then placed by its name alone.
    void stamp(const QString& path) const;

    // Whether a boot clock can read `seconds` at all: finite, not before `earliest`, and
    // short of three centuries. Whether it can be true of a given chunk, ChunkTimeline judges.
    bool possible() const;

    friend bool operator==(const BootTime&, const BootTime&) = default;
};

} // namespace vt
