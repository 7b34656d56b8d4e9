#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace vt {

// A file that lands whole or not at all, written in pieces: a new temporary file in the
// target's folder (0600, O_EXCL, never through a link at its name) takes the bytes; only
// `commit()` puts it in place, after it has been synced, its size checked and closed; the
// rename replaces whatever stands at the target's name (a link itself, never its target),
// and the folder is synced after it. Every step is checked: on any failure the temporary
// file is removed, the target keeps what it had and FileSystemError is thrown with the
// errno of the step. A writer dropped without `commit()` (an exception on the way, a
// cancel) removes its temporary file too. The folder is opened once, and every step goes
// through that handle, so that the file lands in the folder it was begun in.
class AtomicFileWriter {
public:
    struct Options {
        // The temporary file's name in the target's folder; empty: a fresh hidden one
        // (".<name>.tmp-<random>").
        QString temporaryName;
        // Whether a link at the folder's own name is followed (our folders under the
        // user's data folder are reached through whatever links the user keeps) or the
        // folder refused (ELOOP).
        bool folderThroughLink = true;
        // The temporary file is there already, made by the caller under `temporaryName`
        // (a regular file of this user's, of one name) and written by others through its
        // name: it is opened, not made, and what it holds at `commit()` is what lands.
        bool adoptTemporary = false;
        // Runs on the open folder before anything is made in it; may throw (nothing is made then).
        std::function<void(int folderFd, const QByteArray& targetName)> beforeCreate;
    };

    // Creates the temporary file beside `target`; throws FileSystemError.
    explicit AtomicFileWriter(const QString& target);
    AtomicFileWriter(const QString& target, const Options& options);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Appends `size` bytes at the end of what was written. Throws FileSystemError (the
    // temporary file is gone then, and every later call throws).
    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // Writes `size` bytes at `offset`, over what was written there or past its end (a
    // header filled in last). Throws FileSystemError as `write` does.
    void writeAt(qint64 offset, const char* data, qint64 size);

    // Syncs, checks the size, closes and renames the file over the target, then syncs
    // the folder. `stillSo`, when given, is asked last before the rename: when it says
    // no, the temporary file is removed, the target is left as it is and false is
    // returned. Throws FileSystemError; one attempt only.
    bool commit(const std::function<bool()>& stillSo = {});
    // Closes and removes the temporary file; the target is left as it is.
    void abandon() noexcept;

    const QString& target() const { return target_; }
    // The temporary file's path while it is there.
    QString temporaryPath() const;
    // The bytes the file has: the end of the furthest write.
    qint64 size() const { return size_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    [[noreturn]] void fail(int err);

    QString target_;
    QByteArray name_;
    QByteArray temporaryName_;
    int folder_ = -1;
    int fd_ = -1;
    qint64 end_ = 0;  // where `write` appends
    qint64 size_ = 0;
    bool adopted_ = false;
};

} // namespace vt
