#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vt::test {

// A tiny tmpfs mounted on a temporary folder for the life of the object, so that a test
// can fill the disk for real. Mounting needs root (or CAP_SYS_ADMIN): check `mounted()`
// and skip with `skipReason()` where it fails.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString skipReason() const { return skipReason_; }
    QString path() const { return dir_.path(); }
    // Writes filler into the disk until it is full (leaving nothing for the next write).
    void fill() const;
    // Removes the filler: the space is there again.
    void release() const;
    // Mounts it again read-only, or writable again; false when it could not.
    bool setReadOnly(bool readOnly) const;

private:
    QTemporaryDir dir_;
    qint64 bytes_ = 0;
    bool mounted_ = false;
    QString skipReason_;
};

// Sets or clears the immutable flag of `path` (chattr +i / -i), which even root cannot
// write, rename over or delete through; false where the file system has none.
bool setImmutable(const QString& path, bool on);

} // namespace vt::test

// Skips the current test when the small disk could not be mounted.
#define VT_REQUIRE_SMALL_DISK(disk)                                                                          \
    if (!(disk).mounted()) GTEST_SKIP() << (disk).skipReason().toStdString()
